// The chat feature's public surface; its stand-ins give way to the real
// controllers with the same shape.
import './browserCommands';

export {
  readChatScrollBehavior,
  storeChatScrollBehavior,
  CHAT_SCROLL_BEHAVIOR_KEY,
  type ChatScrollBehavior,
} from './chatScrollBehavior';
export { openChatSessionSocket } from './chatSessionSocket';
export {
  DELETE_PROJECT_NEEDS_SIGN_IN,
  useChatController,
  useChatProjects,
  useEmailDraftComposer,
  type ChatConversationSummary,
  type ChatProject,
  type ChatProjectTarget,
  type EmailComposerState,
} from './chatStandIns';
