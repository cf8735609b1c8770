// The chat screens, loaded only once the signed-in window shows.
export { ChatView } from './view/ChatView';
export { EmailComposerPane } from './email/EmailComposerPane';
export { ProjectConversationSection } from './sidebar/ProjectConversationSection';
