export { EmailComposerPane, EmailDraftCarousel, type EmailComposerPaneProps } from './EmailComposerPane';
export { EmailDraftNotice } from './EmailDraftNotice';
export {
  EMAIL_TEXTS,
  EMAIL_TOOLS,
  emailDraftLoadErrorText,
  emailDraftNoticeText,
  hasEmailDraftActivity,
  splitEmailAddresses,
  type EmailDraft,
  type EmailDraftEdit,
} from './emailDrafts';
export {
  INITIAL_EMAIL_COMPOSER_STATE,
  useEmailDraftComposer,
  type EmailComposerState,
  type EmailDraftComposer,
} from './useEmailDraftComposer';
