// The file screens and panes, loaded only once the signed-in window shows.
export { DocumentReaderPane } from './reader/DocumentReaderPane';
export { FileBrowserPage } from './fileBrowser/FileBrowserPage';
export { FileDropScreen } from './fileDrop/FileDropScreen';
export { PinnedApplicationView } from './pins/PinnedApplicationView';
