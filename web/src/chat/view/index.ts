export { ChatView, salutation, type ChatViewContext } from './ChatView';
export { ChatComposer, COMPOSER_TEXTS, type ChatComposerProps } from './ChatComposer';
export { ChatScrollSettingsPanel } from './ChatScrollSettingsPanel';
export type { ComposerAttachment } from './composerAttachments';
