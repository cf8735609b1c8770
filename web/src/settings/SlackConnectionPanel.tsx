// The Workspace tab: the workspace's one Slack bot token.
import { NoticeSlot, type Notice } from '../components/Dialogs';
import type { SlackConnectionStatus } from './integrationTypes';

export interface SlackConnectionPanelProps {
  notice: Notice | null;
  slackStatus: SlackConnectionStatus | null;
  slackConnected: boolean;
  slackLabel: string;
  slackBotToken: string;
  loading: boolean;
  slackSubmitting: boolean;
  slackSetupMessage: string;
  setSlackLabel: (value: string) => void;
  setSlackBotToken: (value: string) => void;
  saveSlackConnection: () => void;
}

// Only a missing value falls back: an empty text is shown as it is.
const orElse = (value: string | null | undefined, fallback: string) =>
  value === null || value === undefined ? fallback : value;

function validatedAt(value: string | null | undefined): string {
  if (value === null || value === undefined || value === '') return 'Not validated';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? value : date.toLocaleString();
}

export function SlackConnectionPanel(props: SlackConnectionPanelProps) {
  const status = props.slackStatus;
  const facts: Array<[string, string]> = [
    ['Connection label', orElse(status?.label, 'No Slack workspace linked.')],
    ['Workspace', orElse(status?.team_name, orElse(status?.team_id, 'Not configured yet'))],
    ['Bot user', orElse(status?.bot_user_id, 'Not configured yet')],
    ['Validated at', validatedAt(status?.last_validated_at)],
  ];
  const tokenBlank = props.slackBotToken.trim() === '';
  return (
    <section className="settings-panel" role="tabpanel" aria-label="Workspace">
      <div className="integration-card-top">
        <div>
          <p className="integration-eyebrow">Slack</p>
          <h3>Workspace Slack connection</h3>
          <p>
            Add one Slack bot token for shared workspace channel discovery and future ingestion. This is a
            workspace-level connection and is not tied to one user account.
          </p>
        </div>
        <span className={props.slackConnected ? 'integration-status connected' : 'integration-status'}>
          {props.slackConnected ? 'Connected' : 'Not connected'}
        </span>
      </div>
      <dl className="integration-grid">
        {facts.map(([term, value]) => (
          <div key={term}>
            <dt>{term}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <form
        className="settings-form notion-form"
        onSubmit={(event) => {
          event.preventDefault();
          props.saveSlackConnection();
        }}
      >
        <label>
          <span>Label</span>
          <input
            value={props.slackLabel}
            autoComplete="off"
            onChange={(event) => props.setSlackLabel(event.target.value)}
          />
        </label>
        <label>
          <span>Bot token</span>
          <input
            type="password"
            value={props.slackBotToken}
            autoComplete="off"
            placeholder="Paste Slack bot token"
            onChange={(event) => props.setSlackBotToken(event.target.value)}
          />
        </label>
        <div className="settings-form-actions">
          <button
            type="submit"
            className="setting-btn setting-btn-primary setting-btn-md"
            disabled={props.loading || props.slackSubmitting || tokenBlank}
          >
            {props.slackConnected ? 'Update Slack Token' : 'Connect Slack'}
          </button>
        </div>
      </form>
      <p className="integration-note">{props.slackSetupMessage}</p>
      <NoticeSlot notice={props.notice} />
    </section>
  );
}
