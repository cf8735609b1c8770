// The workspace's outgoing e-mail sender.
import type { FormEvent } from 'react';
import { NoticeSlot, type Notice } from '../components/Dialogs';
import { apiKeyPlaceholder, canSaveEmailSetup, canVerifyEmailSetup, localDate } from './adminModel';
import type { WorkspaceEmailSetup } from './types';

export interface EmailSetupPanelProps {
  notice: Notice | null;
  emailSetup: WorkspaceEmailSetup | null;
  provider: string;
  senderName: string;
  fromAddress: string;
  apiKey: string;
  loading: boolean;
  submitting: boolean;
  setProvider: (value: string) => void;
  setSenderName: (value: string) => void;
  setFromAddress: (value: string) => void;
  setApiKey: (value: string) => void;
  onSave: () => void;
  onVerify: () => void;
}

export function EmailSetupPanel(props: EmailSetupPanelProps) {
  const { emailSetup, loading, submitting } = props;
  const busy = loading || submitting;
  const form = {
    provider: props.provider,
    senderName: props.senderName,
    fromAddress: props.fromAddress,
    apiKey: props.apiKey,
  };
  const status = emailSetup?.status ? emailSetup.status : 'Not configured';

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    props.onSave();
  };

  return (
    <section className="settings-panel admin-panel" aria-label="Email setup">
      <header className="chat-settings-header admin-email-header">
        <div>
          <span className="admin-eyebrow">Admin</span>
          <h3>Email setup</h3>
          <p>Configure the workspace email provider used for verification and password reset delivery.</p>
        </div>
        <span className={`integration-status${emailSetup?.configured ? ' connected' : ''}`}>{status}</span>
      </header>

      <dl className="admin-email-summary">
        <div>
          <dt>Provider</dt>
          <dd>{emailSetup?.provider || 'Not configured'}</dd>
        </div>
        <div>
          <dt>From address</dt>
          <dd>{emailSetup?.from_address || 'Not configured'}</dd>
        </div>
        <div>
          <dt>Last validated</dt>
          <dd>
            {emailSetup?.last_validated_at ? localDate(emailSetup.last_validated_at, true) : 'Not validated'}
          </dd>
        </div>
      </dl>

      <form className="settings-form admin-email-form" onSubmit={submit}>
        <label htmlFor="admin-email-provider">Provider</label>
        <select
          id="admin-email-provider"
          value={props.provider}
          disabled={submitting}
          onChange={(event) => props.setProvider(event.target.value)}
        >
          <option value="resend">Resend</option>
        </select>
        <label htmlFor="admin-email-sender">Sender name</label>
        <input
          id="admin-email-sender"
          type="text"
          value={props.senderName}
          disabled={submitting}
          onChange={(event) => props.setSenderName(event.target.value)}
        />
        <label htmlFor="admin-email-from">From address</label>
        <input
          id="admin-email-from"
          type="email"
          value={props.fromAddress}
          disabled={submitting}
          onChange={(event) => props.setFromAddress(event.target.value)}
        />
        <label htmlFor="admin-email-key">API key</label>
        <input
          id="admin-email-key"
          type="password"
          autoComplete="off"
          placeholder={apiKeyPlaceholder(emailSetup)}
          value={props.apiKey}
          disabled={submitting}
          onChange={(event) => props.setApiKey(event.target.value)}
        />
        <div className="admin-email-actions">
          <button
            type="submit"
            className="setting-btn setting-btn-primary setting-btn-sm"
            disabled={!canSaveEmailSetup(form, busy)}
          >
            Save email setup
          </button>
          <button
            type="button"
            className="setting-btn setting-btn-outline setting-btn-sm"
            disabled={!canVerifyEmailSetup(emailSetup, busy)}
            onClick={props.onVerify}
          >
            Verify connection
          </button>
        </div>
      </form>

      {emailSetup?.last_validation_error ? (
        <p className="admin-email-validation-error">{emailSetup.last_validation_error}</p>
      ) : null}

      <NoticeSlot notice={props.notice} />
    </section>
  );
}
