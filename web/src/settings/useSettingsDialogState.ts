// The one state the settings dialog owns for all its panels: made when the
// dialog opens, dropped when it closes. Each tab's part is a slice; all share
// one notice and one reset that runs for every slice at a token change.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useAccountSlice } from './accountSlice';
import { useAppsSlice } from './appsSlice';
import { useIntegrationStatuses } from './integrationStatuses';
import { usePersonalConnectionsSlice, type PersonalConnectionTab } from './personalConnectionsSlice';
import type { SettingsContext } from './settingsContext';
import { useSettingsAction, useSettingsNotice, useTokenReset } from './settingsState';
import type { SettingsTabId } from './settingsTabs';
import { useSlackFields, useSlackSlice } from './slackSlice';

function googleReturn(search: string): 'success' | 'error' | null {
  const google = new URLSearchParams(search).get('google');
  return google === 'success' || google === 'error' ? google : null;
}

export function useSettingsDialogState({
  firstTab,
  context,
  search,
}: {
  firstTab: SettingsTabId;
  context: SettingsContext;
  search: string;
}) {
  const { accessToken, currentUser, updateCurrentUser } = context;
  // First: its reset must run before the slices' loaders.
  const { currentTest, resets } = useTokenReset(accessToken);
  // Opened by the Google callback's return, the dialog starts on Connections, so
  // that the first status read (which clears the error text) comes before the
  // query's text and leaves it standing.
  const [activeTab, setActiveTab] = useState<SettingsTabId>(() =>
    googleReturn(search) ? 'connection' : firstTab,
  );
  const notice = useSettingsNotice();
  const runAction = useSettingsAction(accessToken, notice, currentTest);

  const shownFirstTab = useRef(firstTab);
  useEffect(() => {
    if (shownFirstTab.current === firstTab) return;
    shownFirstTab.current = firstTab;
    setActiveTab(firstTab);
  }, [firstTab]);

  const account = useAccountSlice({ currentUser, updateCurrentUser, runAction });
  const slackFields = useSlackFields();
  const personalTab = useState<PersonalConnectionTab>('google');
  const statuses = useIntegrationStatuses({
    accessToken,
    activeTab,
    personalTab: personalTab[0],
    notice,
    onSlackLabel: slackFields.setSlackLabel,
    currentTest,
  });
  const personal = usePersonalConnectionsSlice({
    accessToken,
    notice,
    runAction,
    currentTest,
    statuses,
    personalTab,
  });
  const slack = useSlackSlice({ fields: slackFields, statuses, runAction });
  const apps = useAppsSlice({ accessToken, activeTab, notice, runAction, currentTest });

  useLayoutEffect(() => {
    resets.current = [account.reset, statuses.reset, personal.reset, slack.reset, apps.reset];
  });

  // The return from the browser's Google callback page.
  const { setErrorText, setSuccessText } = notice;
  const { openPersonalConnectionTab } = personal;
  useEffect(() => {
    const google = googleReturn(search);
    if (google === null) return;
    const query = new URLSearchParams(search);
    setActiveTab('connection');
    openPersonalConnectionTab('google');
    if (google === 'success') {
      setSuccessText('Google connected successfully.');
    } else {
      const message = query.get('message');
      setErrorText(message ? message : 'Google connection failed.');
    }
  }, [search, openPersonalConnectionTab, setErrorText, setSuccessText]);

  const { clear } = notice;
  const selectTab = useCallback(
    (tab: SettingsTabId) => {
      setActiveTab(tab);
      clear();
    },
    [clear],
  );

  return { activeTab, selectTab, notice, account, statuses, personal, slack, apps };
}

export type SettingsDialogState = ReturnType<typeof useSettingsDialogState>;
