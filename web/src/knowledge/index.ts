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
  useDocumentOpening,
  usePinnedApplications,
  type DocumentReaderState,
  type DocumentReaderStatus,
  type PinnedApplication,
  type PinnedInstance,
} from './knowledgeStandIns';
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
export {
  deckTokenStyle,
  isSafeCssColor,
  isSafeFontList,
  parseDeckFrontMatter,
  readFrontMatterValue,
  stripFrontMatter,
  type DeckFrontMatter,
} from './slides/frontMatter';
export { SlideDeckView, type SlideDeckViewProps } from './slides/SlideDeckView';
export { SlideView, type SlideViewProps } from './slides/SlideView';
export { saveDocumentAs, saveFileName } from './fileBrowser/saving';
export { fetchFileAssetContent, fileAssetContentPath } from './fileBrowser/fileAssets';
