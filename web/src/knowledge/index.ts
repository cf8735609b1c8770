// The knowledge feature's public surface: what the window and the session
// use. Everything else stays inside the feature.
import './browserCommandSource';

export type { KnowledgeEvent, KnowledgeEventCallbacks } from './knowledgeEvents';
export { createKnowledgeEventFeed } from './knowledgeEventFeed';
export {
  backfillPinnedApplications,
  pinnedInstanceId,
  setPinnedApplicationsInstance,
  usePinnedApplications,
  type PinnedApplication,
} from './pins/pinStore';
export { SidebarIcon } from './pins/sidebarIcons';
export { PinnedApplicationView } from './pins/PinnedApplicationView';
export { useDocumentReader } from './reader/useDocumentReader';
export type { DocumentReaderState } from './reader/readerTypes';

/** The event socket's code, fetched when a session first opens it. */
export const loadEventSocket = () => import('./knowledgeEvents');

/** The feature's screens as a chunk of their own, fetched on first use. */
export const loadKnowledgeScreens = () => import('./screens');
