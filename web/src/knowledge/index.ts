// The knowledge feature's public surface.
import './browserCommandSource';

export {
  knowledgeEventBackoffMs,
  knowledgeEventsUrl,
  openKnowledgeEventSocket,
  parseKnowledgeEvent,
  type KnowledgeEvent,
  type KnowledgeEventCallbacks,
} from './knowledgeEvents';
export {
  createKnowledgeEventFeed,
  type KnowledgeEventFeed,
  type KnowledgeEventListener,
} from './knowledgeEventFeed';
export {
  backfillPinnedApplications,
  getPinnedApplications,
  healDocumentId,
  notifyPinnedApplicationsChanged,
  pinApplication,
  pinnedInstanceId,
  PINNED_APPLICATIONS_CHANGED,
  refreshPinnedApplications,
  setPinnedApplicationsInstance,
  toPinnedApplication,
  unpinApplication,
  usePinnedApplications,
  type PinnedApplication,
  type PinnedApplicationDto,
} from './pins/pinStore';
export { SidebarIcon, sidebarIcons, type SidebarIconEntry } from './pins/sidebarIcons';
export { PinnedApplicationView, type PinnedApplicationViewProps } from './pins/PinnedApplicationView';
export { LiveHtmlView, type LiveHtmlViewProps } from './liveHtml/LiveHtmlView';
export { ConflictBanner } from './liveHtml/ConflictBanner';
export {
  frameStorageShim,
  injectLiveHtmlScripts,
  LIVE_HTML_SANDBOX,
  liveHtmlCaptureScript,
  readFrameMessage,
  type FrameMessage,
} from './liveHtml/frameScripts';
export { extractSyncRoot, replaceSyncRoot } from './liveHtml/syncRoot';
export {
  clearLiveHtmlDrafts,
  liveHtmlDraftKey,
  readLiveHtmlDraft,
  writeLiveHtmlDraft,
} from './liveHtml/drafts';
export { failureMessage, isStaleRevisionError } from './liveHtml/staleRevision';
export { formatSavedAgo } from './liveHtml/savedAgo';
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
} from './printing/printing';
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

/** The event socket's code, fetched when a session first opens it. */
export const loadEventSocket = () => import('./knowledgeEvents');

/** The feature's screens as a chunk of their own, fetched on first use. */
export const loadKnowledgeScreens = () => import('./screens');
