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
