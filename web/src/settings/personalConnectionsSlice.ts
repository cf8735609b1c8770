// The Connections tab's part of the settings dialog: the Google and Outlook
// actions, and the status polling that follows a desktop Google connect.
import { useCallback, useState } from 'react';
import { formatAppError, isDesktopRuntime } from '../platform';
import {
  connectGoogleIntegration,
  connectMicrosoftDesktop,
  GOOGLE_STATUS_POLL_INTERVAL_MS,
  GOOGLE_STATUS_POLL_LIMIT,
} from './googleConnect';
import {
  disconnectGoogleIntegration,
  disconnectMicrosoftIntegration,
  getGoogleIntegrationStatus,
} from './integrationCommands';
import type { IntegrationStatusesSlice } from './integrationStatuses';
import { notConnected } from './integrationTypes';
import type { SettingsAction, SettingsNotice, StillCurrent } from './settingsState';

export type PersonalConnectionTab = 'google' | 'outlook';

export const personalConnectionTabs: ReadonlyArray<{ id: PersonalConnectionTab; label: string }> = [
  { id: 'google', label: 'Google' },
  { id: 'outlook', label: 'Outlook' },
];

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function usePersonalConnectionsSlice({
  accessToken,
  notice,
  runAction,
  currentTest,
  statuses,
  personalTab,
}: {
  personalTab: [PersonalConnectionTab, (tab: PersonalConnectionTab) => void];
  accessToken: string | null;
  notice: SettingsNotice;
  runAction: SettingsAction;
  currentTest: () => StillCurrent;
  statuses: IntegrationStatusesSlice;
}) {
  const [activePersonalConnectionTab, setActiveTab] = personalTab;
  const [submitting, setSubmitting] = useState(false);
  const { clear, setErrorText, setSuccessText } = notice;
  const { resetIntegrationStatuses, setGoogleStatus, setMicrosoftStatus } = statuses;

  const reset = useCallback(() => setSubmitting(false), []);

  const changePersonalConnectionTab = useCallback(
    (tab: PersonalConnectionTab) => {
      setActiveTab(tab);
      clear();
    },
    [clear, setActiveTab],
  );

  const connectGoogle = useCallback(async () => {
    if (!accessToken) {
      setErrorText('Log in before connecting Google.');
      return;
    }
    const stillCurrent = currentTest();
    resetIntegrationStatuses();
    setSubmitting(true);
    setErrorText('');
    setSuccessText('Opening Google sign-in…');
    try {
      await connectGoogleIntegration(accessToken);
      if (!isDesktopRuntime() || !stillCurrent()) return;
      setSuccessText('Finish Google connection in your browser, then return here.');
      // Stops once the dialog closes or the token changes: nobody is left to tell.
      for (let read = 0; read < GOOGLE_STATUS_POLL_LIMIT; read += 1) {
        await wait(GOOGLE_STATUS_POLL_INTERVAL_MS);
        if (!stillCurrent()) return;
        const status = await getGoogleIntegrationStatus(accessToken);
        if (!stillCurrent()) return;
        setGoogleStatus(status);
        if (status?.connected) {
          setSuccessText('Google connected successfully.');
          return;
        }
      }
    } catch (failure) {
      if (stillCurrent()) setErrorText(formatAppError(failure));
    } finally {
      if (stillCurrent()) setSubmitting(false);
    }
  }, [accessToken, currentTest, resetIntegrationStatuses, setErrorText, setGoogleStatus, setSuccessText]);

  const disconnectGoogle = useCallback(
    () =>
      runAction(setSubmitting, async (token, stillCurrent) => {
        await disconnectGoogleIntegration(token);
        if (stillCurrent()) setGoogleStatus(notConnected('google'));
        return 'Google disconnected.';
      }),
    [runAction, setGoogleStatus],
  );

  const connectMicrosoft = useCallback(async () => {
    if (!isDesktopRuntime()) return;
    await runAction(setSubmitting, async (token, stillCurrent) => {
      const status = await connectMicrosoftDesktop(token);
      if (stillCurrent()) setMicrosoftStatus(status);
      return 'Outlook connected successfully.';
    });
  }, [runAction, setMicrosoftStatus]);

  const disconnectMicrosoft = useCallback(
    () =>
      runAction(setSubmitting, async (token, stillCurrent) => {
        await disconnectMicrosoftIntegration(token);
        if (stillCurrent()) setMicrosoftStatus(notConnected('microsoft'));
        return 'Outlook disconnected.';
      }),
    [runAction, setMicrosoftStatus],
  );

  return {
    reset,
    activePersonalConnectionTab,
    changePersonalConnectionTab,
    /** The query effect opens a card without clearing what it just set. */
    openPersonalConnectionTab: setActiveTab,
    submitting,
    connectGoogle,
    disconnectGoogle,
    connectMicrosoft,
    disconnectMicrosoft,
  };
}

export type PersonalConnectionsSlice = ReturnType<typeof usePersonalConnectionsSlice>;
