export {
  CONTROLLER_TEXTS,
  STOP_ABORT_DELAY_MS,
  useChatController,
  type ChatController,
  type ChatControllerInputs,
  type SubmitChatInput,
} from './useChatController';
export type { ChatThread, ChatThreadStatus } from './chatThreads';
export type { LiveThreads } from './liveThreads';
export { placeholderTitle } from './conversationList';
