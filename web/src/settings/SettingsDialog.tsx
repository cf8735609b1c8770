// The settings dialog's shell: navigation, the active tab's place and the
// version line. The panels arrive with their owners.
import { useCallback, useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { ModalFrame, NoticeSlot, type Notice } from '../components/Dialogs';
import { useSettingsContext, type SettingsContext } from './settingsContext';
import { settingsTabGroups, SETTINGS_TABS, type SettingsTabId } from './settingsTabs';
import { formatVersionLine, useAppVersion } from '../updates';

export const SETTINGS_CONTEXT_MISSING = 'Settings requires app outlet context.';

export function SettingsNavigation({
  activeTab,
  onSelect,
  appVersion,
}: {
  activeTab: SettingsTabId;
  onSelect: (tab: SettingsTabId) => void;
  appVersion: string;
}) {
  return (
    <nav className="settings-sidebar" aria-label="Settings navigation">
      {settingsTabGroups().map(({ group, tabs }) => (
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
  const routeData = context ?? routeContext;
  if (!routeData) throw new Error(SETTINGS_CONTEXT_MISSING);

  const [activeTab, setActiveTab] = useState<SettingsTabId>(firstTab);
  const [errorText, setErrorText] = useState('');
  const [successText, setSuccessText] = useState('');
  const appVersion = useAppVersion(true, { desktopOnly: true });

  // The given first tab wins whenever it changes.
  useEffect(() => setActiveTab(firstTab), [firstTab]);

  const close = useCallback(() => {
    if (onClose) onClose();
    else navigate('/');
  }, [navigate, onClose]);

  // Escape closes unless something inside already took the key.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented) close();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [close]);

  const selectTab = (tab: SettingsTabId) => {
    setActiveTab(tab);
    setErrorText('');
    setSuccessText('');
  };

  const notice: Notice | null =
    errorText !== ''
      ? { kind: 'error', message: errorText }
      : successText !== ''
        ? { kind: 'success', message: successText }
        : null;
  const active = SETTINGS_TABS.find((tab) => tab.id === activeTab) ?? SETTINGS_TABS[0];

  return (
    <ModalFrame label="Settings" title="Settings" closeLabel="Close settings" onClose={close}>
      <div className="settings-layout">
        <SettingsNavigation activeTab={activeTab} onSelect={selectTab} appVersion={appVersion} />
        <div
          className="settings-content"
          id="settings-tab-panel"
          role="tabpanel"
          aria-labelledby={active ? `settings-tab-${active.id}` : undefined}
        >
          <section className="settings-panel" data-tab={activeTab}>
            <NoticeSlot notice={notice} />
          </section>
        </div>
      </div>
    </ModalFrame>
  );
}
