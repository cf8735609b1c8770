// The line under an assistant message that staged an e-mail draft.
import { MessageIcon } from '../../components/Icons';
import { emailDraftNoticeText } from './emailDrafts';
import type { LiveActivity } from '../types';

export function EmailDraftNotice({
  activities,
  onOpen,
}: {
  activities: readonly LiveActivity[] | null | undefined;
  onOpen: () => void;
}) {
  return (
    <div className="email-draft-notice">
      <span className="email-draft-notice-icon" aria-hidden="true">
        <MessageIcon size={15} />
      </span>
      <div className="email-draft-notice-text">
        <span className="email-draft-notice-label">Subject</span>
        <span>{emailDraftNoticeText(activities) ?? 'Draft email'}</span>
      </div>
      <button type="button" className="auth-button secondary email-draft-notice-open" onClick={onOpen}>
        Open composer
      </button>
    </div>
  );
}
