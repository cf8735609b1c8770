export {
  ProjectConversationSection,
  SIDEBAR_TEXTS,
  type ProjectConversationSectionProps,
} from './ProjectConversationSection';
export {
  DELETE_PROJECT_NEEDS_SIGN_IN,
  PROJECT_TEXTS,
  useChatProjects,
  type ChatProjects,
} from './useChatProjects';
export { EXPANDED_GROUPS_KEY } from './sidebarModel';
export type { ChatConversationSummary, ChatProject, ChatProjectTarget } from './types';
