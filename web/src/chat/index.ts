// The chat feature's public surface; its stand-ins give way to the real
// controllers with the same shape.
import './browserCommandSource';

export {
  readChatScrollBehavior,
  storeChatScrollBehavior,
  CHAT_SCROLL_BEHAVIOR_KEY,
  type ChatScrollBehavior,
} from './chatScrollBehavior';
export { keepChatListScroll } from './chatListScroll';
export * from './email';
export * from './sidebar';
export { ConnectionLostBanner } from './ConnectionLostBanner';
export * from './controller';
export * from './view';
export {
  chatStreamUrl,
  createRequestId,
  openChatSessionSocket,
  streamChatTurn,
  type ChatSessionSocketOptions,
  type ChatStreamCallbacks,
  type ChatTurnControls,
  type StreamConnectionStatus,
} from './stream';
export * from './messages';
export type * from './types';
export {
  AttachmentChips,
  CHAT_UPLOAD_ACCEPT,
  chatUploadExtensions,
  guessUploadContentType,
  isAllowedUploadName,
  type DroppedFileBatch,
} from './attachments';
export { GeneratedPdfCard, type GeneratedPdfCardProps } from './pdf';

/** The session socket's code, fetched when a session first opens it. */
export const loadSessionSocket = () => import('./stream/sockets');

/** The feature's screens as a chunk of their own, fetched on first use. */
export const loadChatScreens = () => import('./screens');
