// The Connections tab: the user's own Google and Outlook accounts.
import type { KeyboardEvent } from 'react';
import { NoticeSlot, type Notice } from '../components/Dialogs';
import { OUTLOOK_DESKTOP_ONLY } from './googleConnect';
import type { AccountIntegrationStatus } from './integrationTypes';
import { personalConnectionTabs, type PersonalConnectionTab } from './personalConnectionsSlice';

export interface PersonalConnectionsPanelProps {
  notice: Notice | null;
  currentUserEmail: string;
  activePersonalConnectionTab: PersonalConnectionTab;
  changePersonalConnectionTab: (tab: PersonalConnectionTab) => void;
  googleStatus: AccountIntegrationStatus | null;
  microsoftStatus: AccountIntegrationStatus | null;
  googleScopeSummary: string;
  microsoftScopeSummary: string;
  loading: boolean;
  submitting: boolean;
  desktopRuntime: boolean;
  connectGoogle: () => void;
  disconnectGoogle: () => void;
  connectMicrosoft: () => void;
  disconnectMicrosoft: () => void;
}

function formatDateTime(value: string | null | undefined): string | null {
  if (!value) return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? value : date.toLocaleString();
}

function StatusPill({ connected }: { connected: boolean }) {
  return (
    <span className={connected ? 'integration-status connected' : 'integration-status'}>
      {connected ? 'Connected' : 'Not connected'}
    </span>
  );
}

function Facts({
  status,
  noAccount,
  scopeSummary,
}: {
  status: AccountIntegrationStatus | null;
  noAccount: string;
  scopeSummary: string;
}) {
  const facts: Array<[string, string]> = [
    ['Linked email', status?.email ? status.email : noAccount],
    ['Granted scopes', scopeSummary],
    ['Refresh token', status?.has_refresh_token ? 'Stored on the server' : 'Not stored yet'],
    ['Connected at', formatDateTime(status?.connected_at) ?? 'Not connected'],
  ];
  return (
    <dl className="integration-grid">
      {facts.map(([term, value]) => (
        <div key={term}>
          <dt>{term}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

const forUser = (email: string) => (email !== '' ? email : 'your account');

export function GoogleConnectionCard(props: {
  currentUserEmail: string;
  googleStatus: AccountIntegrationStatus | null;
  googleScopeSummary: string;
  submitting: boolean;
  connectGoogle: () => void;
  disconnectGoogle: () => void;
}) {
  const connected = props.googleStatus?.connected === true;
  return (
    <div
      className="integration-card"
      role="tabpanel"
      id="personal-connection-panel-google"
      aria-labelledby="personal-connection-tab-google"
    >
      <div className="integration-card-top">
        <div>
          <p className="integration-eyebrow">Google</p>
          <h3>Personal Google connection</h3>
          <p>
            Connect your own Google account so Murtavine can use user-level Gmail, Calendar, Contacts, and
            identity context for {forUser(props.currentUserEmail)}.
          </p>
        </div>
        <StatusPill connected={connected} />
      </div>
      <Facts
        status={props.googleStatus}
        noAccount="No Google account linked."
        scopeSummary={props.googleScopeSummary}
      />
      <div className="settings-form-actions">
        <button
          type="button"
          className="setting-btn setting-btn-primary setting-btn-md"
          disabled={props.submitting}
          onClick={props.connectGoogle}
        >
          {props.submitting ? 'Opening Google…' : connected ? 'Reconnect Google' : 'Connect Google'}
        </button>
        <button
          type="button"
          className="setting-btn setting-btn-secondary setting-btn-md"
          disabled={!connected || props.submitting}
          onClick={props.disconnectGoogle}
        >
          Disconnect
        </button>
      </div>
    </div>
  );
}

export function OutlookConnectionCard(props: {
  currentUserEmail: string;
  microsoftStatus: AccountIntegrationStatus | null;
  microsoftScopeSummary: string;
  loading: boolean;
  submitting: boolean;
  desktopRuntime: boolean;
  connectMicrosoft: () => void;
  disconnectMicrosoft: () => void;
}) {
  const connected = props.microsoftStatus?.connected === true;
  return (
    <div
      className="integration-card"
      role="tabpanel"
      id="personal-connection-panel-outlook"
      aria-labelledby="personal-connection-tab-outlook"
    >
      <div className="integration-card-top">
        <div>
          <p className="integration-eyebrow">Outlook</p>
          <h3>Microsoft personal or work account</h3>
          <p>
            Connect a Microsoft account so Murtavine can use user-level Outlook mail, calendar, profile, and
            file permissions for {forUser(props.currentUserEmail)}.
          </p>
        </div>
        <StatusPill connected={connected} />
      </div>
      <Facts
        status={props.microsoftStatus}
        noAccount="No Outlook account linked."
        scopeSummary={props.microsoftScopeSummary}
      />
      <div className="settings-form-actions">
        <button
          type="button"
          className="setting-btn setting-btn-primary setting-btn-md"
          disabled={props.loading || props.submitting || !props.desktopRuntime}
          onClick={props.connectMicrosoft}
        >
          {connected ? 'Reconnect Outlook' : 'Connect Outlook'}
        </button>
        <button
          type="button"
          className="setting-btn setting-btn-secondary setting-btn-md"
          disabled={!connected || props.submitting}
          onClick={props.disconnectMicrosoft}
        >
          Disconnect
        </button>
      </div>
      {!props.desktopRuntime && <p className="integration-note">{OUTLOOK_DESKTOP_ONLY}</p>}
    </div>
  );
}

const TAB_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'Home', 'End']);

/** The tab a key press picks, wrapping at both ends; null for keys the list leaves alone. */
export function tabForKey(key: string, active: PersonalConnectionTab): PersonalConnectionTab | null {
  if (!TAB_KEYS.has(key)) return null;
  const ids = personalConnectionTabs.map((tab) => tab.id);
  const index = ids.indexOf(active);
  const last = ids.length - 1;
  const next =
    key === 'Home'
      ? 0
      : key === 'End'
        ? last
        : key === 'ArrowLeft'
          ? index <= 0
            ? last
            : index - 1
          : (index + 1) % ids.length;
  return ids[next] ?? null;
}

export function PersonalConnectionsPanel(props: PersonalConnectionsPanelProps) {
  const active = props.activePersonalConnectionTab;
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const next = tabForKey(event.key, active);
    if (next === null) return;
    event.preventDefault();
    props.changePersonalConnectionTab(next);
  };
  return (
    <section className="settings-panel" role="tabpanel" aria-label="Connections">
      <div
        className="personal-connection-tabs"
        role="tablist"
        aria-label="Personal connections"
        onKeyDown={onKeyDown}
      >
        {personalConnectionTabs.map((tab) => {
          const selected = tab.id === active;
          return (
            <button
              key={tab.id}
              type="button"
              role="tab"
              id={`personal-connection-tab-${tab.id}`}
              aria-controls={`personal-connection-panel-${tab.id}`}
              aria-selected={selected}
              tabIndex={selected ? 0 : -1}
              className={`setting-btn setting-btn-tab${selected ? ' active' : ''}`}
              onClick={() => props.changePersonalConnectionTab(tab.id)}
            >
              {tab.label}
            </button>
          );
        })}
      </div>
      {active === 'google' ? (
        <GoogleConnectionCard
          currentUserEmail={props.currentUserEmail}
          googleStatus={props.googleStatus}
          googleScopeSummary={props.googleScopeSummary}
          submitting={props.submitting}
          connectGoogle={props.connectGoogle}
          disconnectGoogle={props.disconnectGoogle}
        />
      ) : (
        <OutlookConnectionCard
          currentUserEmail={props.currentUserEmail}
          microsoftStatus={props.microsoftStatus}
          microsoftScopeSummary={props.microsoftScopeSummary}
          loading={props.loading}
          submitting={props.submitting}
          desktopRuntime={props.desktopRuntime}
          connectMicrosoft={props.connectMicrosoft}
          disconnectMicrosoft={props.disconnectMicrosoft}
        />
      )}
      <NoticeSlot notice={props.notice} />
    </section>
  );
}
