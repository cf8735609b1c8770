// The connection statuses that the Connections and Workspace tabs show: read
// once per token and opening, whichever tab asks first.
import { useCallback, useEffect, useRef, useState } from 'react';
import { formatAppError } from '../platform';
import { getIntegrationSettingsStatus } from './integrationCommands';
import type {
  GoogleIntegrationStatus,
  IntegrationSettingsStatus,
  MicrosoftIntegrationStatus,
  SlackConnectionStatus,
} from './integrationTypes';
import type { SettingsNotice, StillCurrent } from './settingsState';
import type { SettingsTabId } from './settingsTabs';

export const statusTabs: ReadonlySet<SettingsTabId> = new Set<SettingsTabId>(['connection', 'workspace']);

export function useIntegrationStatuses({
  accessToken,
  activeTab,
  personalTab,
  notice,
  onSlackLabel,
  currentTest,
}: {
  accessToken: string | null;
  activeTab: SettingsTabId;
  personalTab: string;
  notice: SettingsNotice;
  onSlackLabel: (label: string) => void;
  currentTest: () => StillCurrent;
}) {
  const [googleStatus, setGoogleStatus] = useState<GoogleIntegrationStatus | null>(null);
  const [microsoftStatus, setMicrosoftStatus] = useState<MicrosoftIntegrationStatus | null>(null);
  const [slackStatus, setSlackStatus] = useState<SlackConnectionStatus | null>(null);
  const [loading, setLoading] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const loadedMirror = useRef(false);
  const generation = useRef(0);
  const inFlight = useRef<Promise<void> | null>(null);
  const { setErrorText } = notice;

  const applyIntegrationStatuses = useCallback(
    (answer: IntegrationSettingsStatus, isCurrent: () => boolean) => {
      if (!isCurrent()) return;
      setGoogleStatus(answer.google ?? null);
      setMicrosoftStatus(answer.microsoft ?? null);
      setSlackStatus(answer.slack ?? null);
      const label = answer.slack?.label;
      if (typeof label === 'string' && label !== '') onSlackLabel(label);
      loadedMirror.current = true;
      setLoaded(true);
    },
    [onSlackLabel],
  );

  const loadIntegrationStatuses = useCallback(
    (token: string, isCurrent: () => boolean): Promise<void> => {
      if (loadedMirror.current) return Promise.resolve();
      if (inFlight.current) return inFlight.current;
      setLoading(true);
      setErrorText('');
      let request: Promise<void> | null = null;
      request = (async () => {
        try {
          applyIntegrationStatuses(await getIntegrationSettingsStatus(token), isCurrent);
        } catch (failure) {
          if (isCurrent()) setErrorText(formatAppError(failure));
        } finally {
          if (inFlight.current === request) inFlight.current = null;
          if (isCurrent()) setLoading(false);
        }
      })();
      inFlight.current = request;
      return request;
    },
    [applyIntegrationStatuses, setErrorText],
  );

  /** Counts as not loaded: read again when it had been loaded. */
  const resetIntegrationStatuses = useCallback(() => {
    generation.current += 1;
    inFlight.current = null;
    loadedMirror.current = false;
    setLoaded(false);
    setLoading(false);
  }, []);

  /** The token changed or the dialog opened: nothing of the old token stays. */
  const reset = useCallback(() => {
    resetIntegrationStatuses();
    setGoogleStatus(null);
    setMicrosoftStatus(null);
    setSlackStatus(null);
  }, [resetIntegrationStatuses]);

  // Asked again after a failure only when the tab or sub-tab changes, never
  // because a read ended.
  useEffect(() => {
    if (!accessToken || !statusTabs.has(activeTab) || loaded) return;
    const taken = generation.current;
    const sameOpening = currentTest();
    void loadIntegrationStatuses(accessToken, () => sameOpening() && generation.current === taken);
  }, [accessToken, activeTab, personalTab, loaded, loadIntegrationStatuses, currentTest]);

  return {
    reset,
    resetIntegrationStatuses,
    googleStatus,
    setGoogleStatus,
    microsoftStatus,
    setMicrosoftStatus,
    slackStatus,
    setSlackStatus,
    /** Only the two tabs that show the statuses see them loading. */
    loading: loading && statusTabs.has(activeTab),
  };
}

export type IntegrationStatusesSlice = ReturnType<typeof useIntegrationStatuses>;
