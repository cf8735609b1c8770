// The right-hand pane where the user reviews, edits, sends or discards the
// e-mail drafts the assistant staged.
import type { PointerEvent as ReactPointerEvent } from 'react';
import { CloseIcon } from '../../components/Icons';
import { EMAIL_TEXTS, providerLabel, type EmailDraft, type EmailDraftEdit } from './emailDrafts';
import type { EmailComposerState, EmailDraftField } from './useEmailDraftComposer';
import { ownEntry } from '../ownEntry';
import './emailComposer.css';

export interface EmailComposerPaneProps {
  state: EmailComposerState;
  onClose: () => void;
  onNext: () => void;
  onPrev: () => void;
  onEditField: (draftId: string, field: EmailDraftField, value: string) => void;
  onSend: (draftId: string) => void;
  onDiscard: (draftId: string) => void;
  onStartResize?: (event: ReactPointerEvent<HTMLDivElement>) => void;
}

export function EmailComposerPane(props: EmailComposerPaneProps) {
  const { state } = props;
  const active = state.drafts[state.activeIndex];
  const activeEdit = active ? ownEntry(state.edits, active.id) : undefined;
  return (
    <aside className="email-composer-pane" aria-label="Email composer">
      <div
        className="document-reader-resize email-composer-resize"
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize email composer"
        onPointerDown={props.onStartResize}
      />
      <header className="email-composer-header">
        <div>
          <div className="email-composer-provider">{providerLabel(active?.provider)}</div>
          <h2>Compose email</h2>
        </div>
        <button
          type="button"
          className="email-composer-close"
          aria-label="Close email composer"
          onClick={props.onClose}
        >
          <CloseIcon size={16} />
        </button>
      </header>
      <div className="email-composer-body">
        {state.error !== '' && (
          <p className="email-composer-error" role="alert">
            {state.error}
          </p>
        )}
        {state.status === 'loading' && <p className="email-composer-status">Loading drafts…</p>}
        {state.status === 'unavailable' && state.error === '' && (
          <p className="email-composer-status">{EMAIL_TEXTS.noDrafts}</p>
        )}
        {(state.status === 'open' || state.status === 'sending') && active && activeEdit && (
          <EmailDraftCarousel
            drafts={state.drafts}
            activeIndex={state.activeIndex}
            draft={active}
            edit={activeEdit}
            sending={state.status === 'sending'}
            onNext={props.onNext}
            onPrev={props.onPrev}
            onEditField={props.onEditField}
            onSend={props.onSend}
            onDiscard={props.onDiscard}
          />
        )}
      </div>
    </aside>
  );
}

interface CarouselProps {
  drafts: EmailDraft[];
  activeIndex: number;
  draft: EmailDraft;
  edit: EmailDraftEdit;
  sending: boolean;
  onNext: () => void;
  onPrev: () => void;
  onEditField: (draftId: string, field: EmailDraftField, value: string) => void;
  onSend: (draftId: string) => void;
  onDiscard: (draftId: string) => void;
}

const ADDRESS_FIELDS: Array<{ field: 'to' | 'cc' | 'bcc'; label: string }> = [
  { field: 'to', label: 'To' },
  { field: 'cc', label: 'Cc' },
  { field: 'bcc', label: 'Bcc' },
];

export function EmailDraftCarousel(props: CarouselProps) {
  const { drafts, activeIndex, draft, edit, sending } = props;
  const change = (field: EmailDraftField) => (event: { target: { value: string } }) =>
    props.onEditField(draft.id, field, event.target.value);
  return (
    <div className="email-draft-carousel">
      {drafts.length > 1 && (
        <nav className="email-draft-nav" aria-label="Draft navigation">
          <button
            type="button"
            className="auth-button secondary email-draft-step"
            aria-label="Previous draft"
            disabled={activeIndex === 0}
            onClick={props.onPrev}
          >
            ‹
          </button>
          <span className="email-draft-position">
            {activeIndex + 1} / {drafts.length}
          </span>
          <button
            type="button"
            className="auth-button secondary email-draft-step"
            aria-label="Next draft"
            disabled={activeIndex === drafts.length - 1}
            onClick={props.onNext}
          >
            ›
          </button>
        </nav>
      )}
      <div className="email-draft-actions">
        <button
          type="button"
          className="auth-button secondary email-draft-discard"
          aria-label="Discard draft"
          disabled={sending}
          onClick={() => props.onDiscard(draft.id)}
        >
          Discard
        </button>
      </div>
      {ADDRESS_FIELDS.map(({ field, label }) => (
        <label className="email-draft-field" key={field}>
          <span>{label}</span>
          <input
            type="text"
            value={edit[field]}
            placeholder="name@example.com"
            disabled={sending}
            onChange={change(field)}
          />
        </label>
      ))}
      <label className="email-draft-field">
        <span>Subject</span>
        <input
          type="text"
          value={edit.subject}
          placeholder="Subject"
          disabled={sending}
          onChange={change('subject')}
        />
      </label>
      <label className="email-draft-field">
        <span>Body</span>
        <textarea
          rows={11}
          value={edit.body}
          placeholder="Email body (markdown)"
          disabled={sending}
          onChange={change('body')}
        />
      </label>
      {edit.renderedPreviewHtml !== '' && (
        // The service's HTML is shown as a document of its own, never able to run a script.
        <iframe
          className="email-draft-preview"
          sandbox="allow-same-origin"
          title={`Email preview: ${edit.subject !== '' ? edit.subject : 'Draft'}`}
          srcDoc={edit.renderedPreviewHtml}
        />
      )}
      <button
        type="button"
        className="auth-button submit email-draft-send"
        aria-label={`Send email to ${edit.to}`}
        disabled={sending}
        onClick={() => props.onSend(draft.id)}
      >
        {sending ? 'Sending…' : 'Send'}
      </button>
    </div>
  );
}
