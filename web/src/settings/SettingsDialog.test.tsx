import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CurrentUser } from '../auth';
import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { SettingsDialog } from './SettingsDialog';
import type { SettingsContext } from './settingsContext';
import type { SettingsTabId } from './settingsTabs';
import type { IntegrationSettingsStatus } from './integrationTypes';

const ADA: CurrentUser = { id: 'u1', email: 'ada.l@example.test', full_name: 'Ada Admin', role: 'admin' };

const notConnected = (provider: string) => ({
  connected: false,
  provider,
  email: null,
  scopes: [],
  has_refresh_token: false,
  connected_at: null,
  updated_at: null,
});

const STATUSES: IntegrationSettingsStatus = {
  google: notConnected('google'),
  microsoft: notConnected('microsoft'),
  notion: { configured: false },
  slack: { configured: false, label: null },
};

let bridge: FakeBridge | null = null;
afterEach(() => {
  bridge?.uninstall();
  bridge = null;
  vi.useRealTimers();
});

function context(overrides: Partial<SettingsContext> = {}): SettingsContext {
  return {
    accessToken: 'tok-1',
    currentUser: ADA,
    updateCurrentUser: vi.fn(),
    chatScrollBehavior: 'follow' as SettingsContext['chatScrollBehavior'],
    setChatScrollBehavior: vi.fn(),
    ...overrides,
  };
}

function renderDialog(options: { tab?: SettingsTabId; ctx?: SettingsContext; path?: string } = {}) {
  const ctx = options.ctx ?? context();
  const view = (c: SettingsContext, tab: SettingsTabId) => (
    <MemoryRouter initialEntries={[options.path ?? '/settings']}>
      <SettingsDialog firstTab={tab} context={c} onClose={() => undefined} />
    </MemoryRouter>
  );
  const result = render(view(ctx, options.tab ?? 'account'));
  return {
    ...result,
    ctx,
    rerenderWith: (c: SettingsContext, tab: SettingsTabId = options.tab ?? 'account') =>
      result.rerender(view(c, tab)),
  };
}

const statusCalls = () => bridge!.calls.filter((c) => c.command === 'murtavine_integration_settings_status');
const tab = (name: string) => screen.getByRole('tab', { name: new RegExp(`^${name}`) });
const notice = () => document.querySelector('.settings-notice-slot')?.textContent ?? '';

describe('the integration status loader', () => {
  it('Workspace then Connections share one read; a token change reads again', async () => {
    bridge = installFakeBridge({ murtavine_integration_settings_status: () => STATUSES });
    const { ctx, rerenderWith } = renderDialog({ tab: 'workspace' });
    await screen.findByText('Workspace Slack connection');
    fireEvent.click(tab('Connections'));
    await screen.findByText('Personal Google connection');
    fireEvent.click(tab('Workspace'));
    await waitFor(() => expect(statusCalls()).toHaveLength(1));
    expect(statusCalls()[0]!.args).toEqual({ accessToken: 'tok-1' });

    rerenderWith({ ...ctx, accessToken: 'tok-2' }, 'workspace');
    await waitFor(() => expect(statusCalls()).toHaveLength(2));
    expect(statusCalls()[1]!.args).toEqual({ accessToken: 'tok-2' });
  });

  it('an answer that arrives after the token changed is dropped', async () => {
    const first = deferred<IntegrationSettingsStatus>();
    const second = deferred<IntegrationSettingsStatus>();
    const answers = [first, second];
    bridge = installFakeBridge({ murtavine_integration_settings_status: () => answers.shift()!.promise });
    const { ctx, rerenderWith } = renderDialog({ tab: 'workspace' });
    await waitFor(() => expect(statusCalls()).toHaveLength(1));
    rerenderWith({ ...ctx, accessToken: 'tok-2' }, 'workspace');
    await waitFor(() => expect(statusCalls()).toHaveLength(2));

    await act(async () => first.resolve({ ...STATUSES, slack: { configured: true, label: 'Old token' } }));
    expect(screen.getByText('Not connected')).toBeInTheDocument();
    expect(screen.getByLabelText('Label')).toHaveValue('Workspace Slack');

    await act(async () =>
      second.resolve({ ...STATUSES, slack: { configured: true, label: 'Ops', team_id: 'T1' } }),
    );
    expect(screen.getByText('Connected')).toBeInTheDocument();
    expect(screen.getByLabelText('Label')).toHaveValue('Ops');
  });

  it('a failed read shows its text and is retried only at a change of tab or sub-tab', async () => {
    let fail = true;
    bridge = installFakeBridge({
      murtavine_integration_settings_status: () => {
        if (fail) throw new CommandFailure({ code: 'backend_error', message: 'boom', status: 500 });
        return STATUSES;
      },
    });
    renderDialog({ tab: 'connection' });
    expect(await screen.findByText('Server Error: boom')).toBeInTheDocument();
    // Nothing asks again by itself.
    await act(async () => new Promise((r) => setTimeout(r, 30)));
    expect(statusCalls()).toHaveLength(1);

    fireEvent.click(screen.getByRole('tab', { name: 'Outlook' }));
    await waitFor(() => expect(statusCalls()).toHaveLength(2));
    fail = false;
    fireEvent.click(tab('Workspace'));
    await waitFor(() => expect(statusCalls()).toHaveLength(3));
    await waitFor(() => expect(notice()).toBe(''));
    fireEvent.click(tab('Connections'));
    await screen.findByText('Microsoft personal or work account');
    expect(statusCalls()).toHaveLength(3);
  });
});

describe('the Connections tab', () => {
  it('keys move between the cards without moving focus; other keys are left alone', async () => {
    bridge = installFakeBridge({ murtavine_integration_settings_status: () => STATUSES });
    renderDialog({ tab: 'connection' });
    const google = screen.getByRole('tab', { name: 'Google' });
    google.focus();
    const end = fireEvent.keyDown(google, { key: 'End' });
    expect(end).toBe(false); // default prevented
    expect(screen.getByRole('tab', { name: 'Outlook' })).toHaveAttribute('aria-selected', 'true');
    expect(document.activeElement).toBe(google);
    expect(fireEvent.keyDown(google, { key: 'Enter' })).toBe(true);
    expect(screen.getByRole('tab', { name: 'Outlook' })).toHaveAttribute('aria-selected', 'true');
    fireEvent.keyDown(google, { key: 'ArrowRight' });
    expect(google).toHaveAttribute('aria-selected', 'true');
  });

  it('a null status reads as not connected with every fallback', async () => {
    bridge = installFakeBridge({ murtavine_integration_settings_status: () => new Promise(() => undefined) });
    renderDialog({ tab: 'connection' });
    const card = document.getElementById('personal-connection-panel-google')!;
    for (const text of ['No Google account linked.', 'No Google scopes granted yet.', 'Not stored yet']) {
      expect(within(card).getByText(text)).toBeInTheDocument();
    }
    // The pill and the connection time.
    expect(within(card).getAllByText('Not connected')).toHaveLength(2);
    expect(within(card).getByRole('button', { name: 'Connect Google' })).toBeEnabled();
    expect(within(card).getByRole('button', { name: 'Disconnect' })).toBeDisabled();
    expect(within(card).getByText(/for ada\.l@example\.test\./)).toBeInTheDocument();
  });

  it('disconnect leaves a not-connected record without a new read', async () => {
    bridge = installFakeBridge({
      murtavine_integration_settings_status: () => ({
        ...STATUSES,
        google: { ...notConnected('google'), connected: true, email: 'ada@gmail.test', scopes: ['openid'] },
      }),
      murtavine_google_integration_disconnect: () => null,
    });
    renderDialog({ tab: 'connection' });
    const disconnect = await screen.findByRole('button', { name: 'Disconnect' });
    // Enabled once the loaded status says connected.
    await waitFor(() => expect(disconnect).toBeEnabled());
    fireEvent.click(disconnect);
    expect(await screen.findByText('Google disconnected.')).toBeInTheDocument();
    expect(screen.getByText('No Google account linked.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Connect Google' })).toBeEnabled();
    expect(statusCalls()).toHaveLength(1);
    expect(bridge.calls.some((c) => c.command === 'murtavine_google_integration_status')).toBe(false);
  });

  it('?google=error without a message opens Connections on Google with the fixed text', async () => {
    bridge = installFakeBridge({ murtavine_integration_settings_status: () => STATUSES });
    renderDialog({ tab: 'account', path: '/settings?google=error' });
    expect(await screen.findByText('Google connection failed.')).toBeInTheDocument();
    expect(tab('Connections')).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('tab', { name: 'Google' })).toHaveAttribute('aria-selected', 'true');
  });
});

describe('the Outlook connect', () => {
  it('on the desktop the answer becomes the status; a failed sign-in shows its text', async () => {
    let answer: () => unknown = () => {
      throw new CommandFailure({
        code: 'backend_error',
        message: 'Microsoft authorization failed: access_denied',
        status: null,
      });
    };
    bridge = installFakeBridge({
      murtavine_integration_settings_status: () => STATUSES,
      murtavine_microsoft_integration_desktop_connect: () => answer(),
    });
    renderDialog({ tab: 'connection' });
    fireEvent.click(screen.getByRole('tab', { name: 'Outlook' }));
    const connect = screen.getByRole('button', { name: 'Connect Outlook' });
    await waitFor(() => expect(connect).toBeEnabled());
    expect(document.querySelector('.integration-note')).toBeNull();
    fireEvent.click(connect);
    expect(
      await screen.findByText('Server Error: Microsoft authorization failed: access_denied'),
    ).toBeInTheDocument();

    answer = () => ({
      ...notConnected('microsoft'),
      connected: true,
      email: 'ada@outlook.test',
      scopes: ['Mail.Send'],
    });
    fireEvent.click(connect);
    expect(await screen.findByText('Outlook connected successfully.')).toBeInTheDocument();
    expect(screen.getByText('ada@outlook.test')).toBeInTheDocument();
    expect(screen.getByText('Mail send')).toBeInTheDocument();
    expect(
      bridge.calls.filter((c) => c.command === 'murtavine_microsoft_integration_desktop_connect'),
    ).toHaveLength(2);
  });
});

describe('the Outlook disconnect', () => {
  it('a refusal keeps the account; then it leaves a not-connected record without a new read', async () => {
    let refuse = true;
    bridge = installFakeBridge({
      murtavine_integration_settings_status: () => ({
        ...STATUSES,
        microsoft: { ...notConnected('microsoft'), connected: true, email: 'ada@outlook.test' },
      }),
      murtavine_microsoft_integration_disconnect: () => {
        if (refuse) throw new CommandFailure({ code: 'backend_error', message: 'busy', status: 503 });
        return null;
      },
    });
    renderDialog({ tab: 'connection' });
    fireEvent.click(screen.getByRole('tab', { name: 'Outlook' }));
    const card = document.getElementById('personal-connection-panel-outlook')!;
    const disconnect = within(card).getByRole('button', { name: 'Disconnect' });
    await waitFor(() => expect(disconnect).toBeEnabled());
    fireEvent.click(disconnect);
    expect(await screen.findByText('Server Error: busy')).toBeInTheDocument();
    expect(within(card).getByText('ada@outlook.test')).toBeInTheDocument();

    refuse = false;
    await waitFor(() => expect(disconnect).toBeEnabled());
    fireEvent.click(disconnect);
    expect(await screen.findByText('Outlook disconnected.')).toBeInTheDocument();
    expect(within(card).getByText('No Outlook account linked.')).toBeInTheDocument();
    expect(within(card).getByRole('button', { name: 'Connect Outlook' })).toBeEnabled();
    expect(disconnect).toBeDisabled();
    const disconnects = bridge.calls.filter(
      (c) => c.command === 'murtavine_microsoft_integration_disconnect',
    );
    expect(disconnects.map((c) => c.args)).toEqual([{ accessToken: 'tok-1' }, { accessToken: 'tok-1' }]);
    expect(statusCalls()).toHaveLength(1);
  });
});

describe('the desktop Google connect polls the status', () => {
  const connected = {
    ...notConnected('google'),
    connected: true,
    email: 'ada@gmail.test',
    scopes: ['openid'],
  };

  async function startConnect(reads: Array<() => unknown>) {
    vi.useFakeTimers();
    bridge = installFakeBridge({
      murtavine_integration_settings_status: () => STATUSES,
      murtavine_google_integration_desktop_connect: () => null,
      murtavine_google_integration_status: () => (reads.shift() ?? (() => notConnected('google')))(),
    });
    const view = renderDialog({ tab: 'connection' });
    await act(async () => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(screen.getByRole('button', { name: 'Connect Google' }));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    return view;
  }
  const reads = () => bridge!.calls.filter((c) => c.command === 'murtavine_google_integration_status').length;

  it('starting the connect reads the integration status again', async () => {
    await startConnect([]);
    expect(statusCalls()).toHaveLength(2);
    expect(statusCalls()[1]!.args).toEqual({ accessToken: 'tok-1' });
  });

  it('connected at the third read: success after 4.5 s, busy until then', async () => {
    await startConnect([() => notConnected('google'), () => notConnected('google'), () => connected]);
    expect(notice()).toBe('Finish Google connection in your browser, then return here.');
    expect(screen.getByRole('button', { name: 'Opening Google…' })).toBeDisabled();
    await act(async () => vi.advanceTimersByTimeAsync(4499));
    expect(reads()).toBe(2);
    expect(screen.getByRole('button', { name: 'Opening Google…' })).toBeDisabled();
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(reads()).toBe(3);
    expect(notice()).toBe('Google connected successfully.');
    expect(screen.getByRole('button', { name: 'Reconnect Google' })).toBeEnabled();
    await act(async () => vi.advanceTimersByTimeAsync(10_000));
    expect(reads()).toBe(3);
  });

  it('40 reads without a connection leave the waiting text', async () => {
    await startConnect([]);
    await act(async () => vi.advanceTimersByTimeAsync(40 * 1500));
    expect(reads()).toBe(40);
    expect(notice()).toBe('Finish Google connection in your browser, then return here.');
    expect(screen.getByRole('button', { name: 'Connect Google' })).toBeEnabled();
    await act(async () => vi.advanceTimersByTimeAsync(5 * 1500));
    expect(reads()).toBe(40);
  });

  it('a failing read ends the polling with its text', async () => {
    await startConnect([
      () => notConnected('google'),
      () => {
        throw new CommandFailure({ code: 'unauthorized', message: 'expired', status: 401 });
      },
    ]);
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    expect(notice()).toBe('unauthorized: expired');
    await act(async () => vi.advanceTimersByTimeAsync(15_000));
    expect(reads()).toBe(2);
    expect(screen.getByRole('button', { name: 'Connect Google' })).toBeEnabled();
  });

  it('closing the dialog stops the polling', async () => {
    const view = await startConnect([]);
    await act(async () => vi.advanceTimersByTimeAsync(1500));
    expect(reads()).toBe(1);
    view.unmount();
    await act(async () => vi.advanceTimersByTimeAsync(30_000));
    expect(reads()).toBe(1);
  });

  it('a token change stops the polling and frees the buttons', async () => {
    const view = await startConnect([]);
    await act(async () => vi.advanceTimersByTimeAsync(1500));
    view.rerenderWith({ ...view.ctx, accessToken: 'tok-2' }, 'connection');
    await act(async () => vi.advanceTimersByTimeAsync(30_000));
    expect(reads()).toBe(1);
    expect(screen.getByRole('button', { name: 'Connect Google' })).toBeEnabled();
  });
});

describe('the Workspace tab', () => {
  it.each([
    [
      'blank label',
      '   ',
      ' xoxb-1 ',
      { label: 'Workspace Slack', botToken: 'xoxb-1' },
      { team_name: 'Acme' },
      'Slack connected to Acme.',
    ],
    [
      'trimmed label',
      ' Ops ',
      'xoxb-2',
      { label: 'Ops', botToken: 'xoxb-2' },
      { team_name: null, team_id: 'T9' },
      'Slack connected.',
    ],
  ])(
    '%s: sends the trimmed values and clears the token',
    async (_case, label, token, sent, answer, success) => {
      bridge = installFakeBridge({
        murtavine_integration_settings_status: () => STATUSES,
        murtavine_slack_configure_bot_token: (args) => ({
          configured: true,
          label: (args as { label: string }).label,
          ...answer,
        }),
      });
      renderDialog({ tab: 'workspace' });
      const button = await screen.findByRole('button', { name: 'Connect Slack' });
      await waitFor(() => expect(statusCalls()).toHaveLength(1));
      fireEvent.change(screen.getByLabelText('Label'), { target: { value: label } });
      fireEvent.change(screen.getByLabelText('Bot token'), { target: { value: '   ' } });
      expect(button).toBeDisabled();
      fireEvent.change(screen.getByLabelText('Bot token'), { target: { value: token } });
      await waitFor(() => expect(button).toBeEnabled());
      fireEvent.click(button);
      expect(await screen.findByText(success)).toBeInTheDocument();
      const call = bridge.calls.find((c) => c.command === 'murtavine_slack_configure_bot_token');
      expect(call?.args).toEqual({ accessToken: 'tok-1', ...sent });
      expect(screen.getByLabelText('Bot token')).toHaveValue('');
      expect(screen.getByRole('button', { name: 'Update Slack Token' })).toBeDisabled();
      if ('team_id' in answer) expect(screen.getByText('T9')).toBeInTheDocument();
    },
  );

  it('a refusal keeps both fields; the button waits while the statuses load', async () => {
    const load = deferred<IntegrationSettingsStatus>();
    bridge = installFakeBridge({
      murtavine_integration_settings_status: () => load.promise,
      murtavine_slack_configure_bot_token: () => {
        throw new CommandFailure({
          code: 'unauthorized',
          message: 'Slack rejected the bot token',
          status: 401,
        });
      },
    });
    renderDialog({ tab: 'workspace' });
    fireEvent.change(screen.getByLabelText('Bot token'), { target: { value: 'xoxb-1' } });
    expect(screen.getByRole('button', { name: 'Connect Slack' })).toBeDisabled();
    await act(async () =>
      load.resolve({ ...STATUSES, slack: { configured: false, label: '', last_validated_at: '' } }),
    );
    expect(screen.getByText('Not validated')).toBeInTheDocument();
    expect(screen.getByLabelText('Label')).toHaveValue('Workspace Slack');
    fireEvent.click(screen.getByRole('button', { name: 'Connect Slack' }));
    expect(await screen.findByText('unauthorized: Slack rejected the bot token')).toBeInTheDocument();
    expect(screen.getByLabelText('Bot token')).toHaveValue('xoxb-1');
  });
});

describe('the Account tab', () => {
  it('saving an emptied name sends null; the derived name then shows and can be saved', async () => {
    const updateCurrentUser = vi.fn();
    bridge = installFakeBridge({
      murtavine_auth_update_current_user: (args) => ({
        ...ADA,
        full_name: (args as { fullName: string | null }).fullName,
      }),
    });
    const ctx = context({ updateCurrentUser });
    const { rerenderWith } = renderDialog({ ctx });
    const name = screen.getByLabelText('Name');
    const save = screen.getByRole('button', { name: 'Save Account' });
    expect(name).toHaveValue('Ada Admin');
    expect(save).toBeDisabled();
    fireEvent.change(name, { target: { value: '  Ada Admin ' } });
    expect(save).toBeDisabled();
    fireEvent.change(name, { target: { value: '' } });
    fireEvent.click(save);
    await waitFor(() => expect(updateCurrentUser).toHaveBeenCalledWith({ ...ADA, full_name: null }));
    expect(bridge.calls.at(-1)?.args).toEqual({ accessToken: 'tok-1', fullName: null });
    // The root layout hands the new record back.
    rerenderWith({ ...ctx, currentUser: { ...ADA, full_name: null } });
    expect(await screen.findByText('Account updated.')).toBeInTheDocument();
    expect(screen.getByLabelText('Name')).toHaveValue('Ada L');
    expect(screen.getByRole('button', { name: 'Save Account' })).toBeEnabled();
  });

  it('passwords go untrimmed; the button depends only on the new password length', async () => {
    bridge = installFakeBridge({ murtavine_auth_change_password: () => null });
    renderDialog();
    const current = screen.getByLabelText('Current password');
    const next = screen.getByLabelText('New password');
    const update = screen.getByRole('button', { name: 'Update Password' });
    fireEvent.change(next, { target: { value: '1234567' } });
    expect(update).toBeDisabled();
    fireEvent.change(next, { target: { value: ' 1234567 ' } });
    expect(update).toBeEnabled();
    fireEvent.change(current, { target: { value: ' old ' } });
    fireEvent.click(update);
    expect(await screen.findByText('Password updated.')).toBeInTheDocument();
    expect(bridge.calls.at(-1)?.args).toEqual({
      accessToken: 'tok-1',
      currentPassword: ' old ',
      newPassword: ' 1234567 ',
    });
    expect(current).toHaveValue('');
    expect(next).toHaveValue('');
  });

  it('a refused password change keeps the fields; a tab switch clears the notice', async () => {
    bridge = installFakeBridge({
      murtavine_auth_change_password: () => {
        throw new CommandFailure({
          code: 'validation_failed',
          message: 'Current password is incorrect',
          status: 400,
        });
      },
      murtavine_integration_settings_status: () => STATUSES,
    });
    renderDialog();
    fireEvent.change(screen.getByLabelText('Current password'), { target: { value: 'wrong' } });
    fireEvent.change(screen.getByLabelText('New password'), { target: { value: 'new-secret-1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Update Password' }));
    expect(await screen.findByText('validation_failed: Current password is incorrect')).toBeInTheDocument();
    expect(screen.getByLabelText('New password')).toHaveValue('new-secret-1');
    fireEvent.click(tab('Workspace'));
    fireEvent.click(tab('Account'));
    expect(notice()).toBe('');
  });
});
