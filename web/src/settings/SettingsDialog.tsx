// The settings dialog's shell: navigation, the active tab's place and the
// version line. The panels arrive with their owners.
import { useCallback } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { ModalFrame, NoticeSlot } from '../components/Dialogs';
import { isDesktopRuntime } from '../platform';
import { AccountSettingsPanel } from './AccountSettingsPanel';
import { AppsSettingsPanel } from './AppsSettingsPanel';
import { PersonalConnectionsPanel } from './PersonalConnectionsPanel';
import { googleScopeSummary, microsoftScopeSummary } from './scopeSummaries';
import { SLACK_SETUP_MESSAGE } from './slackSlice';
import { SlackConnectionPanel } from './SlackConnectionPanel';
import { useSettingsDialogState, type SettingsDialogState } from './useSettingsDialogState';
import './settingsPanels.css';
import { useSettingsContext, type SettingsContext } from './settingsContext';
import { settingsTabGroups, SETTINGS_TABS, type SettingsTabId } from './settingsTabs';
import { formatVersionLine, useAppVersion } from '../updates';
import { ChatScrollSettingsPanel } from '../chat';
import { DictationSettingsPanel, useSpeechSettings } from '../speech';

export const SETTINGS_CONTEXT_MISSING = 'Settings requires app outlet context.';

export interface SettingsNavigationGroup<Id extends string = SettingsTabId> {
  label: string;
  items: Array<{ id: Id; label: string; caption: string }>;
}

const dialogGroups = (): SettingsNavigationGroup[] =>
  settingsTabGroups().map(({ group, tabs }) => ({ label: group, items: tabs }));

/** The settings tabs by default; another screen (administration) hands its own groups. */
export function SettingsNavigation<Id extends string = SettingsTabId>({
  activeTab,
  onSelect,
  appVersion,
  groups,
}: {
  activeTab: Id;
  onSelect: (tab: Id) => void;
  appVersion: string;
  groups?: SettingsNavigationGroup<Id>[];
}) {
  const shown = groups ?? (dialogGroups() as unknown as SettingsNavigationGroup<Id>[]);
  return (
    <nav className="settings-sidebar" aria-label="Settings navigation">
      {shown.map(({ label: group, items: tabs }) => (
        <div className="settings-sidebar-group" key={group}>
          <div className="settings-sidebar-group-label">{group}</div>
          <div role="tablist" aria-label={`${group} settings`} aria-orientation="vertical">
            {tabs.map((tab) => {
              const active = tab.id === activeTab;
              return (
                <button
                  key={tab.id}
                  type="button"
                  role="tab"
                  id={`settings-tab-${tab.id}`}
                  aria-selected={active}
                  aria-controls="settings-tab-panel"
                  className={`setting-btn setting-btn-ghost setting-btn-md setting-btn-block${active ? ' active' : ''}`}
                  onClick={() => onSelect(tab.id)}
                >
                  <strong>{tab.label}</strong>
                  <small>{tab.caption}</small>
                </button>
              );
            })}
          </div>
        </div>
      ))}
      <div className="settings-sidebar-version">{formatVersionLine(appVersion)}</div>
    </nav>
  );
}

/** The active tab's panel with what it receives of the dialog's state. */
function SettingsPanel({
  state,
  routeData,
  speech,
}: {
  state: SettingsDialogState;
  routeData: SettingsContext;
  speech: ReturnType<typeof useSpeechSettings>;
}) {
  const { activeTab, account, statuses, personal, slack } = state;
  const notice = state.notice.notice;
  switch (activeTab) {
    case 'account':
      return <AccountSettingsPanel notice={notice} {...account} />;
    case 'connection':
      return (
        <PersonalConnectionsPanel
          notice={notice}
          currentUserEmail={account.currentUserEmail}
          activePersonalConnectionTab={personal.activePersonalConnectionTab}
          changePersonalConnectionTab={personal.changePersonalConnectionTab}
          googleStatus={statuses.googleStatus}
          microsoftStatus={statuses.microsoftStatus}
          googleScopeSummary={googleScopeSummary(statuses.googleStatus)}
          microsoftScopeSummary={microsoftScopeSummary(statuses.microsoftStatus)}
          loading={statuses.loading}
          submitting={personal.submitting}
          desktopRuntime={isDesktopRuntime()}
          connectGoogle={() => void personal.connectGoogle()}
          disconnectGoogle={() => void personal.disconnectGoogle()}
          connectMicrosoft={() => void personal.connectMicrosoft()}
          disconnectMicrosoft={() => void personal.disconnectMicrosoft()}
        />
      );
    case 'apps':
      return <AppsSettingsPanel apps={state.apps} notice={notice} errorText={state.notice.errorText} />;
    case 'workspace':
      return (
        <SlackConnectionPanel
          notice={notice}
          slackStatus={slack.slackStatus}
          slackConnected={slack.slackConnected}
          slackLabel={slack.slackLabel}
          slackBotToken={slack.slackBotToken}
          loading={statuses.loading}
          slackSubmitting={slack.slackSubmitting}
          slackSetupMessage={SLACK_SETUP_MESSAGE}
          setSlackLabel={slack.setSlackLabel}
          setSlackBotToken={slack.setSlackBotToken}
          saveSlackConnection={() => void slack.saveSlackConnection()}
        />
      );
    case 'chat':
      return (
        <section className="settings-panel" data-tab={activeTab}>
          <ChatScrollSettingsPanel
            notice={<NoticeSlot notice={notice} />}
            chatScrollBehavior={routeData.chatScrollBehavior}
            setChatScrollBehavior={routeData.setChatScrollBehavior}
          />
        </section>
      );
    case 'speech':
      return <DictationSettingsPanel {...speech} />;
    default:
      return (
        <section className="settings-panel" data-tab={activeTab}>
          <NoticeSlot notice={notice} />
        </section>
      );
  }
}

export function SettingsDialog({
  firstTab = 'account',
  onClose,
  context,
}: {
  firstTab?: SettingsTabId;
  onClose?: () => void;
  context?: SettingsContext;
}) {
  const routeContext = useSettingsContext();
  const navigate = useNavigate();
  const location = useLocation();
  const routeData = context ?? routeContext;
  if (!routeData) throw new Error(SETTINGS_CONTEXT_MISSING);

  const state = useSettingsDialogState({ firstTab, context: routeData, search: location.search });
  const { activeTab, selectTab } = state;
  const appVersion = useAppVersion(true, { desktopOnly: true });
  // Dictation keeps its own state and notice for the whole opening.
  const speech = useSpeechSettings(activeTab === 'speech');

  const close = useCallback(() => {
    if (onClose) onClose();
    else navigate('/');
  }, [navigate, onClose]);

  const active = SETTINGS_TABS.find((tab) => tab.id === activeTab) ?? SETTINGS_TABS[0];

  return (
    <ModalFrame
      label="Settings"
      title="Settings"
      closeLabel="Close settings"
      onClose={close}
      className={state.apps.githubTokenApp ? 'settings-modal-obscured' : undefined}
    >
      <div className="settings-layout">
        <SettingsNavigation activeTab={activeTab} onSelect={selectTab} appVersion={appVersion} />
        <div
          className="settings-content"
          id="settings-tab-panel"
          role="tabpanel"
          aria-labelledby={active ? `settings-tab-${active.id}` : undefined}
        >
          <SettingsPanel state={state} routeData={routeData} speech={speech} />
        </div>
      </div>
    </ModalFrame>
  );
}
