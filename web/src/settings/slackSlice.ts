// The Workspace tab's part of the settings dialog: the Slack bot token form.
import { useCallback, useState } from 'react';
import { configureSlackBotToken } from './integrationCommands';
import type { IntegrationStatusesSlice } from './integrationStatuses';
import type { SettingsAction } from './settingsState';

export const DEFAULT_SLACK_LABEL = 'Workspace Slack';
export const SLACK_SETUP_MESSAGE =
  'Create a Slack app, grant the bot token at least channels:read and groups:read, then paste the bot token here.';

/** The label and token fields live before the statuses: a loaded status fills the label. */
export function useSlackFields() {
  const [slackLabel, setSlackLabel] = useState(DEFAULT_SLACK_LABEL);
  const [slackBotToken, setSlackBotToken] = useState('');
  return { slackLabel, setSlackLabel, slackBotToken, setSlackBotToken };
}

export function useSlackSlice({
  fields,
  statuses,
  runAction,
}: {
  fields: ReturnType<typeof useSlackFields>;
  statuses: IntegrationStatusesSlice;
  runAction: SettingsAction;
}) {
  const [slackSubmitting, setSlackSubmitting] = useState(false);
  const { slackLabel, setSlackLabel, slackBotToken, setSlackBotToken } = fields;
  const { setSlackStatus } = statuses;

  // The fields keep their text at a token change; only the running flag goes.
  const reset = useCallback(() => setSlackSubmitting(false), []);

  const saveSlackConnection = useCallback(async () => {
    const token = slackBotToken.trim();
    if (token === '') return;
    const label = slackLabel.trim() === '' ? DEFAULT_SLACK_LABEL : slackLabel.trim();
    await runAction(setSlackSubmitting, async (accessToken, stillCurrent) => {
      const status = await configureSlackBotToken(accessToken, label, token);
      if (!stillCurrent()) return;
      setSlackStatus(status ?? null);
      if (typeof status?.label === 'string' && status.label !== '') setSlackLabel(status.label);
      setSlackBotToken('');
      const team = status?.team_name;
      return typeof team === 'string' && team !== '' ? `Slack connected to ${team}.` : 'Slack connected.';
    });
  }, [runAction, slackBotToken, slackLabel, setSlackBotToken, setSlackLabel, setSlackStatus]);

  return {
    reset,
    slackStatus: statuses.slackStatus,
    slackConnected: statuses.slackStatus?.configured === true,
    ...fields,
    slackSubmitting,
    saveSlackConnection,
  };
}

export type SlackSlice = ReturnType<typeof useSlackSlice>;
