// The knowledge feature's public surface; its stand-ins give way to the real
// stores with the same shape.
import './browserCommands';

export {
  knowledgeEventBackoffMs,
  knowledgeEventsUrl,
  openKnowledgeEventSocket,
  parseKnowledgeEvent,
  type KnowledgeEvent,
  type KnowledgeEventCallbacks,
} from './knowledgeEvents';
export {
  pinnedInstanceId,
  usePinnedApplications,
  type PinnedApplication,
  type PinnedInstance,
} from './knowledgeStandIns';
export {
  useDocumentReader,
  type DocumentReader,
  type DocumentReaderInputs,
} from './reader/useDocumentReader';
export {
  closedReaderState,
  type DocumentReaderState,
  type DocumentReaderStatus,
  type DocumentReaderView,
} from './reader/readerTypes';
export { DocumentReaderPane, previewKindOf, type DocumentReaderPaneProps } from './reader/DocumentReaderPane';
export { FolderExplorer, FolderExplorerNode } from './reader/FolderExplorer';
export { FileDropScreen, type FileDropScreenProps } from './fileDrop/FileDropScreen';
export { FileBrowserPage, type FileBrowserPageProps } from './fileBrowser/FileBrowserPage';
export {
  DocumentPreview,
  emptyPrintHandles,
  printFromHandles,
  type DocumentPreviewProps,
  type PreviewAsset,
  type PreviewKind,
  type PrintHandles,
} from './fileBrowser/DocumentPreview';
export {
  hasRevealDeckMarker,
  isDeckDocument,
  isHtmlDocument,
  lastPathSegment,
  type KnowledgeDocument,
} from './fileBrowser/documentKinds';
export {
  buildPrintDocument,
  escapeHtml,
  extractPrintableHtml,
  printElement,
  printHtmlDocument,
  printTitle,
  sendToPrinter,
  stripTableSizing,
} from './fileBrowser/printing';
export { saveDocumentAs, saveFileName } from './fileBrowser/saving';
export { fetchFileAssetContent, fileAssetContentPath } from './fileBrowser/fileAssets';
