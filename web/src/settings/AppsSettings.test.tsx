import { act, fireEvent, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { stubFetch } from '../test/fakeFetch';
import { SettingsDialog } from './SettingsDialog';
import type { SettingsContext } from './settingsContext';
import type { ManagedMcpApp, McpConnection } from './mcpTypes';
import { useSettingsDialogState } from './useSettingsDialogState';

let bridge: FakeBridge | null = null;
afterEach(() => {
  bridge?.uninstall();
  bridge = null;
  vi.unstubAllGlobals();
});

const connection = (over: Partial<McpConnection> = {}): McpConnection => ({
  id: 'c1',
  label: 'Docs',
  transport: 'streamable_http',
  url: 'https://mcp.example.test/mcp',
  enabled: true,
  has_headers: false,
  has_env: false,
  auth_required: false,
  created_at: '2026-01-01T00:00:00Z',
  updated_at: '2026-01-01T00:00:00Z',
  ...over,
});

const app = (key: string, label: string, conn: Partial<McpConnection> | null = null): ManagedMcpApp => ({
  app_key: key,
  label,
  transport: 'streamable_http',
  url: `https://managed.test/${key}`,
  connection: conn === null ? null : connection({ id: `conn-${key}`, app_key: key, label, ...conn }),
});

const CATALOGUE = () => [app('notion', 'Notion'), app('github', 'GitHub'), app('jira', 'Jira', {})];

function renderApps(ctx: Partial<SettingsContext> = {}) {
  const onClose = vi.fn();
  const context: SettingsContext = {
    accessToken: 'tok-1',
    currentUser: null,
    updateCurrentUser: vi.fn(),
    chatScrollBehavior: 'follow' as SettingsContext['chatScrollBehavior'],
    setChatScrollBehavior: vi.fn(),
    ...ctx,
  };
  const result = render(
    <MemoryRouter initialEntries={['/settings']}>
      <SettingsDialog firstTab="apps" context={context} onClose={onClose} />
    </MemoryRouter>,
  );
  return { ...result, onClose };
}

const calls = (command: string) => bridge!.calls.filter((c) => c.command === command);
const notice = () => document.querySelector('.settings-content .settings-notice-slot')?.textContent ?? '';
const card = (key: string) => {
  const element = document.querySelector<HTMLElement>(`[data-app-key="${key}"]`);
  if (!element) throw new Error(`no card for ${key}`);
  return element;
};
const serverCard = (id: string) => document.querySelector<HTMLElement>(`[data-connection-id="${id}"]`)!;

function desktop(handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  bridge = installFakeBridge({
    murtavine_managed_mcp_app_list: () => CATALOGUE(),
    murtavine_mcp_connection_list: () => [connection()],
    ...handlers,
  });
}

describe('loading the Apps tab', () => {
  it('loads both lists whichever inline tab shows; a failure is asked again only when the tab is chosen again', async () => {
    let fail = true;
    desktop({
      murtavine_mcp_connection_list: () => {
        if (fail) throw new CommandFailure({ code: 'backend_error', message: 'down', status: 500 });
        return [connection()];
      },
    });
    renderApps();
    await waitFor(() => expect(notice()).toBe('Server Error: down'));
    expect(calls('murtavine_managed_mcp_app_list')).toHaveLength(1);
    await act(async () => new Promise((r) => setTimeout(r, 30)));
    expect(calls('murtavine_mcp_connection_list')).toHaveLength(1);

    fail = false;
    fireEvent.click(screen.getByRole('tab', { name: 'MCP' }));
    fireEvent.click(screen.getByRole('tab', { name: /^Account/ }));
    fireEvent.click(screen.getByRole('tab', { name: /^Apps/ }));
    await screen.findByRole('heading', { name: 'Docs' });
    expect(calls('murtavine_mcp_connection_list')).toHaveLength(2);
    expect(calls('murtavine_managed_mcp_app_list')).toHaveLength(1);
  });
});

describe('managed apps', () => {
  it('shows the card buttons and pills of each state, and an unknown app without logo or description', async () => {
    desktop({
      murtavine_managed_mcp_app_list: () => [
        app('notion', 'Notion', { auth_required: true }),
        app('jira', 'Jira', { last_error: 'token expired' }),
        app('linear', 'Linear'),
        app('acme', 'Acme'),
      ],
    });
    renderApps();
    await screen.findByText('Acme');
    const notion = within(card('notion'));
    expect(notion.getByRole('button', { name: 'Continue setup' })).toBeEnabled();
    expect(notion.getByRole('button', { name: 'Disconnect Notion' })).toHaveAttribute('title', 'Disconnect');
    expect(notion.getByText('Setup required')).toHaveAttribute(
      'title',
      'Authentication is required before agent runs can use this app.',
    );
    const jira = within(card('jira'));
    expect(jira.getByRole('button', { name: 'Reconnect Jira' })).toHaveAttribute('title', 'Reconnect');
    expect(jira.getByText('Connection issue')).toHaveAttribute('title', 'token expired');
    expect(within(card('linear')).getByRole('button', { name: 'Connect' })).toBeInTheDocument();
    expect(within(card('linear')).queryByRole('button', { name: /Disconnect/ })).toBeNull();
    expect(card('acme').querySelector('svg')).toBeNull();
    expect(card('acme').querySelector('.managed-app-description')!.textContent).toBe('');
    expect(card('notion').querySelector('svg.managed-app-logo')).toHaveAttribute('aria-hidden', 'true');
  });

  it.each(['constructor', 'valueOf', '__proto__', 'toString', 'hasOwnProperty'])(
    'an app key %j that names an object member is an unknown app',
    async (key) => {
      desktop({ murtavine_managed_mcp_app_list: () => [app(key, 'Odd'), app('notion', 'Notion')] });
      renderApps();
      await screen.findByRole('heading', { name: 'Odd' });
      expect(card(key).querySelector('.managed-app-logo-slot')!.childNodes).toHaveLength(0);
      expect(card(key).querySelector('.managed-app-description')!.textContent).toBe('');
      expect(card('notion').querySelector('svg.managed-app-logo')).not.toBeNull();
    },
  );

  it('connect that needs a sign-in runs the desktop sign-in at once and ends connected', async () => {
    const signIn = deferred<McpConnection>();
    desktop({
      murtavine_managed_mcp_app_connect: ({ appKey }) =>
        app(String(appKey), 'Notion', { auth_required: true }),
      murtavine_mcp_desktop_connect: () => signIn.promise,
    });
    renderApps();
    fireEvent.click(
      await within(await waitFor(() => card('notion'))).findByRole('button', { name: 'Connect' }),
    );
    await waitFor(() => expect(notice()).toBe('Opening Notion authentication…'));
    expect(within(card('notion')).getByText('Setup required')).toBeInTheDocument();
    expect(within(card('notion')).getByRole('button', { name: 'Continue setup' })).toBeDisabled();
    expect(calls('murtavine_mcp_desktop_connect')[0]!.args).toEqual({
      accessToken: 'tok-1',
      connectionId: 'conn-notion',
    });
    await act(async () => signIn.resolve(connection({ id: 'conn-notion', label: 'Notion' })));
    expect(notice()).toBe('Notion connected.');
    expect(within(card('notion')).getByText('Connected')).toBeInTheDocument();
    expect(within(card('notion')).getByRole('button', { name: 'Reconnect Notion' })).toBeEnabled();
    // Order and length kept.
    expect(
      [...document.querySelectorAll('[data-app-key]')].map((e) => e.getAttribute('data-app-key')),
    ).toEqual(['notion', 'github', 'jira']);
  });

  it('a failing sign-in leaves the new connection shown and clears the opening text', async () => {
    desktop({
      murtavine_managed_mcp_app_connect: () => app('notion', 'Notion', { auth_required: true }),
      murtavine_mcp_desktop_connect: () => {
        throw new CommandFailure('MCP sign-in was cancelled.');
      },
    });
    renderApps();
    fireEvent.click(
      await within(await waitFor(() => card('notion'))).findByRole('button', { name: 'Connect' }),
    );
    await waitFor(() => expect(notice()).toBe('MCP sign-in was cancelled.'));
    expect(within(card('notion')).getByRole('button', { name: 'Continue setup' })).toBeEnabled();
  });

  it('"Continue setup" and the refresh button go straight to the sign-in; github opens the token dialog', async () => {
    desktop({
      murtavine_managed_mcp_app_list: () => [
        app('notion', 'Notion', { auth_required: true }),
        app('jira', 'Jira', {}),
        app('github', 'GitHub', {}),
      ],
      murtavine_mcp_desktop_connect: ({ connectionId }) => connection({ id: String(connectionId) }),
    });
    renderApps();
    fireEvent.click(await screen.findByRole('button', { name: 'Continue setup' }));
    await waitFor(() => expect(notice()).toBe('Notion connected.'));
    fireEvent.click(screen.getByRole('button', { name: 'Reconnect Jira' }));
    await waitFor(() => expect(notice()).toBe('Jira connected.'));
    expect(calls('murtavine_mcp_desktop_connect').map((c) => c.args.connectionId)).toEqual([
      'conn-notion',
      'conn-jira',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Reconnect GitHub' }));
    expect(screen.getByRole('dialog', { name: 'Configure GitHub MCP token' })).toBeInTheDocument();
    expect(calls('murtavine_managed_mcp_app_connect')).toHaveLength(0);
    expect(calls('murtavine_mcp_desktop_connect')).toHaveLength(2);
  });

  it('disconnect updates the card without reading the catalogue again', async () => {
    desktop({ murtavine_managed_mcp_app_disconnect: () => null });
    renderApps();
    fireEvent.click(await screen.findByRole('button', { name: 'Disconnect Jira' }));
    await waitFor(() => expect(notice()).toBe('Jira disconnected.'));
    expect(within(card('jira')).getByRole('button', { name: 'Connect' })).toBeInTheDocument();
    expect(within(card('jira')).queryByText('Connected')).toBeNull();
    expect(calls('murtavine_managed_mcp_app_list')).toHaveLength(1);
  });
});

describe('the GitHub token dialog', () => {
  it('opens without a command, sends the trimmed token and closes with "GitHub connected."', async () => {
    const save = deferred<ManagedMcpApp>();
    desktop({ murtavine_managed_github_mcp_token: () => save.promise });
    const { onClose } = renderApps();
    fireEvent.click(
      await within(await waitFor(() => card('github'))).findByRole('button', { name: 'Connect' }),
    );
    const dialog = screen.getByRole('dialog', { name: 'Configure GitHub MCP token' });
    expect(bridge!.calls.map((c) => c.command)).not.toContain('murtavine_managed_mcp_app_connect');
    expect(screen.getByRole('dialog', { name: 'Settings' })).toHaveClass('settings-modal-obscured');
    const field = within(dialog).getByLabelText('Personal access token');
    expect(field).toHaveFocus();
    expect(field).toHaveAttribute('type', 'password');
    expect(field).toHaveAttribute('autocomplete', 'off');
    for (const link of within(dialog).getAllByRole('link')) {
      expect(link).toHaveAttribute('rel', 'noopener noreferrer');
      expect(link).toHaveAttribute('target', '_blank');
    }
    const saveButton = within(dialog).getByRole('button', { name: 'Save token' });
    fireEvent.change(field, { target: { value: '   ' } });
    expect(saveButton).toBeDisabled();

    // Escape acts as Cancel and stays inside.
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Configure GitHub MCP token' })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(within(card('github')).getByRole('button', { name: 'Connect' }));
    const again = screen.getByRole('dialog', { name: 'Configure GitHub MCP token' });
    expect(within(again).getByLabelText('Personal access token')).toHaveValue('');
    fireEvent.change(within(again).getByLabelText('Personal access token'), {
      target: { value: '  github_pat_abc  ' },
    });
    fireEvent.click(within(again).getByRole('button', { name: 'Save token' }));
    await waitFor(() => expect(calls('murtavine_managed_github_mcp_token')).toHaveLength(1));
    expect(calls('murtavine_managed_github_mcp_token')[0]!.args).toEqual({
      accessToken: 'tok-1',
      token: 'github_pat_abc',
    });
    // Cancel, the close button and Escape do nothing while saving.
    expect(within(again).getByRole('button', { name: 'Saving…' })).toBeDisabled();
    expect(within(again).getByRole('button', { name: 'Cancel' })).toBeDisabled();
    fireEvent.click(within(again).getByRole('button', { name: 'Cancel GitHub token setup' }));
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.getByRole('dialog', { name: 'Configure GitHub MCP token' })).toBeInTheDocument();
    expect(within(card('github')).getByRole('button', { name: 'Connect' })).toBeDisabled();

    await act(async () => save.resolve(app('github', 'GitHub', {})));
    expect(screen.queryByRole('dialog', { name: 'Configure GitHub MCP token' })).toBeNull();
    expect(notice()).toBe('GitHub connected.');
    expect(within(card('github')).getByText('Connected')).toBeInTheDocument();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('a failed save shows the error inside the open dialog and keeps the token as typed', async () => {
    desktop({
      murtavine_managed_github_mcp_token: () => {
        throw new CommandFailure({ code: 'validation_error', message: 'Not a GitHub token', status: 422 });
      },
    });
    renderApps();
    fireEvent.click(
      await within(await waitFor(() => card('github'))).findByRole('button', { name: 'Connect' }),
    );
    const dialog = screen.getByRole('dialog', { name: 'Configure GitHub MCP token' });
    fireEvent.change(within(dialog).getByLabelText('Personal access token'), { target: { value: 'nope' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save token' }));
    expect(await within(dialog).findByText('validation_error: Not a GitHub token')).toBeInTheDocument();
    expect(within(dialog).getByLabelText('Personal access token')).toHaveValue('nope');
  });
});

describe('MCP servers', () => {
  it('a switch flips at once, is pending until answered and sends only enabled', async () => {
    const answer = deferred<McpConnection>();
    desktop({ murtavine_mcp_connection_update: () => answer.promise });
    renderApps();
    fireEvent.click(screen.getByRole('tab', { name: 'MCP' }));
    const toggle = await screen.findByRole('button', { name: 'Disable MCP server' });
    fireEvent.click(toggle);
    const flipped = within(serverCard('c1')).getByRole('button', { name: 'Enable MCP server' });
    expect(flipped).toBeDisabled();
    expect(calls('murtavine_mcp_connection_update')[0]!.args).toEqual({
      accessToken: 'tok-1',
      connectionId: 'c1',
      payload: { enabled: false },
    });
    await act(async () => answer.resolve(connection({ enabled: false })));
    expect(within(serverCard('c1')).getByRole('button', { name: 'Enable MCP server' })).toBeEnabled();
    // Switching off shows no message.
    expect(notice()).toBe('');
  });

  it.each([
    ['switching off that fails restores the switch', true, false, 'Server Error: nope', 'Disable MCP server'],
    ['switching on shows "MCP server enabled."', false, true, 'MCP server enabled.', 'Disable MCP server'],
  ])('%s', async (_name, enabled, succeed, text, label) => {
    desktop({
      murtavine_mcp_connection_list: () => [connection({ enabled })],
      murtavine_mcp_connection_update: ({ payload }) => {
        if (!succeed) throw new CommandFailure({ code: 'backend_error', message: 'nope', status: 500 });
        return connection(payload as Partial<McpConnection>);
      },
    });
    renderApps();
    fireEvent.click(screen.getByRole('tab', { name: 'MCP' }));
    fireEvent.click(await screen.findByRole('button', { name: /able MCP server/ }));
    await waitFor(() => expect(notice()).toBe(text));
    expect(within(serverCard('c1')).getByRole('button', { name: label })).toBeEnabled();
  });

  it.each([
    ['editing replaces the entry', 'c1', 'MCP server updated.'],
    ['adding puts the answer first', null, 'MCP server added.'],
  ])('%s, then reloads the list before showing it', async (_name, editId, text) => {
    const reload = deferred<McpConnection[]>();
    let lists = 0;
    desktop({
      murtavine_mcp_connection_list: () => (++lists === 1 ? [connection()] : reload.promise),
      murtavine_mcp_connection_update: () => connection({ label: 'Docs v2' }),
      murtavine_mcp_connection_create: () => connection({ id: 'c2', label: 'New one' }),
    });
    renderApps();
    fireEvent.click(screen.getByRole('tab', { name: 'MCP' }));
    await screen.findByRole('heading', { name: 'Docs' });
    if (editId) {
      fireEvent.click(screen.getByRole('button', { name: 'Edit MCP server' }));
      fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Docs v2' } });
      fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
    } else {
      fireEvent.click(screen.getByRole('tab', { name: 'Apps' }));
      fireEvent.click(screen.getByRole('button', { name: '+ Add MCP' }));
      fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'New one' } });
      fireEvent.change(screen.getByLabelText('URL'), { target: { value: 'https://new.test/mcp' } });
      fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    }
    await waitFor(() => expect(lists).toBe(2));
    // Still the form until the reload ends.
    expect(screen.getByLabelText('Name')).toBeInTheDocument();
    await act(async () => reload.resolve([connection({ id: 'c2', label: 'Reloaded' }), connection()]));
    expect(notice()).toBe(text);
    expect(screen.getAllByRole('heading', { level: 4 }).map((h) => h.textContent)).toEqual([
      'Reloaded',
      'Docs',
    ]);
  });

  it("a failing reload's error wins, and the form is still reset", async () => {
    let lists = 0;
    desktop({
      murtavine_mcp_connection_list: () => {
        if (++lists === 1) return [connection()];
        throw new CommandFailure({ code: 'backend_error', message: 'reload failed', status: 500 });
      },
      murtavine_mcp_connection_create: () => connection({ id: 'c2', label: 'New one' }),
    });
    renderApps();
    fireEvent.click(screen.getByRole('tab', { name: 'MCP' }));
    await screen.findByRole('heading', { name: 'Docs' });
    fireEvent.click(screen.getByRole('tab', { name: 'Apps' }));
    fireEvent.click(screen.getByRole('button', { name: '+ Add MCP' }));
    fireEvent.click(screen.getByRole('button', { name: 'STDIO' }));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'New one' } });
    fireEvent.change(screen.getByLabelText('Command to launch'), { target: { value: 'fs-mcp' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(notice()).toBe('Server Error: reload failed'));
    expect(screen.queryByLabelText('Name')).toBeNull();
    expect(screen.getAllByRole('heading', { level: 4 }).map((h) => h.textContent)).toEqual([
      'New one',
      'Docs',
    ]);
  });

  it('form mode survives tab switches but not a token change', async () => {
    desktop();
    const view = renderApps();
    fireEvent.click(await screen.findByRole('button', { name: '+ Add MCP' }));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Half typed' } });
    fireEvent.click(screen.getByRole('tab', { name: 'Apps' }));
    fireEvent.click(screen.getByRole('tab', { name: /^Account/ }));
    fireEvent.click(screen.getByRole('tab', { name: /^Apps/ }));
    fireEvent.click(screen.getByRole('tab', { name: 'MCP' }));
    expect(screen.getByLabelText('Name')).toHaveValue('Half typed');

    view.rerender(
      <MemoryRouter initialEntries={['/settings']}>
        <SettingsDialog
          firstTab="apps"
          context={{
            accessToken: 'tok-2',
            currentUser: null,
            updateCurrentUser: vi.fn(),
            chatScrollBehavior: 'follow' as SettingsContext['chatScrollBehavior'],
            setChatScrollBehavior: vi.fn(),
          }}
          onClose={view.onClose}
        />
      </MemoryRouter>,
    );
    await screen.findByRole('heading', { name: 'MCP servers' });
    await waitFor(() => expect(calls('murtavine_mcp_connection_list')).toHaveLength(2));
    expect(calls('murtavine_mcp_connection_list')[1]!.args).toEqual({ accessToken: 'tok-2' });
  });

  it.each([
    ['a header', 'URL', 'https://a.test/mcp', 'header', 'headers'],
    ['an environment variable', 'Command to launch', 'fs-mcp', 'environment variable', 'env'],
  ])('%s named "__proto__" is sent like any other key', async (_name, target, value, noun, field) => {
    desktop({ murtavine_mcp_connection_create: () => connection({ id: 'c2', label: 'Odd keys' }) });
    renderApps();
    fireEvent.click(await screen.findByRole('button', { name: '+ Add MCP' }));
    if (field === 'env') fireEvent.click(screen.getByRole('button', { name: 'STDIO' }));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Odd keys' } });
    fireEvent.change(screen.getByLabelText(target), { target: { value } });
    fireEvent.change(screen.getByLabelText(`${noun} key`), { target: { value: '__proto__' } });
    fireEvent.change(screen.getByLabelText(`${noun} value`), { target: { value: 'kept' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(notice()).toBe('MCP server added.'));
    const payload = calls('murtavine_mcp_connection_create')[0]!.args.payload as Record<string, unknown>;
    expect(JSON.stringify(payload[field])).toBe('{"__proto__":"kept"}');
  });

  it('Remove: a refusal keeps the server; then it leaves the list with "MCP server removed."', async () => {
    const refusal = deferred<never>();
    const answers: Array<() => unknown> = [() => refusal.promise, () => null];
    desktop({
      murtavine_mcp_connection_list: () => [connection(), connection({ id: 'c2', label: 'Other' })],
      murtavine_mcp_connection_delete: () => answers.shift()!(),
    });
    renderApps();
    fireEvent.click(screen.getByRole('tab', { name: 'MCP' }));
    await screen.findByRole('heading', { name: 'Other' });
    fireEvent.click(within(serverCard('c1')).getByRole('button', { name: 'Remove MCP server' }));
    // One removal at a time: every card's edit and remove wait for it.
    for (const name of ['Edit MCP server', 'Remove MCP server']) {
      for (const button of screen.getAllByRole('button', { name })) expect(button).toBeDisabled();
    }
    await act(async () =>
      refusal.reject(new CommandFailure({ code: 'backend_error', message: 'in use', status: 409 })),
    );
    expect(notice()).toBe('Server Error: in use');
    expect(within(serverCard('c1')).getByRole('button', { name: 'Remove MCP server' })).toBeEnabled();

    fireEvent.click(within(serverCard('c1')).getByRole('button', { name: 'Remove MCP server' }));
    await waitFor(() => expect(notice()).toBe('MCP server removed.'));
    expect(screen.getAllByRole('heading', { level: 4 }).map((h) => h.textContent)).toEqual(['Other']);
    expect(calls('murtavine_mcp_connection_delete').map((c) => c.args)).toEqual([
      { accessToken: 'tok-1', connectionId: 'c1' },
      { accessToken: 'tok-1', connectionId: 'c1' },
    ]);
    expect(calls('murtavine_mcp_connection_list')).toHaveLength(1);
  });

  it.each([
    ['the server being edited resets the form', 'c1', ''],
    ['another server keeps the form', 'c2', 'Docs'],
  ])('removing %s', async (_name, removed, label) => {
    desktop({
      murtavine_mcp_connection_list: () => [connection(), connection({ id: 'c2', label: 'Other' })],
      murtavine_mcp_connection_delete: () => null,
    });
    const context: SettingsContext = {
      accessToken: 'tok-1',
      currentUser: null,
      updateCurrentUser: vi.fn(),
      chatScrollBehavior: 'follow' as SettingsContext['chatScrollBehavior'],
      setChatScrollBehavior: vi.fn(),
    };
    const { result } = renderHook(() => useSettingsDialogState({ firstTab: 'apps', context, search: '' }));
    await waitFor(() => expect(result.current.apps.mcpConnections).toHaveLength(2));
    act(() => result.current.apps.editMcpConnection(result.current.apps.mcpConnections[0]!));
    expect(result.current.apps.editingMcpConnectionId).toBe('c1');
    const target = result.current.apps.mcpConnections.find((entry) => entry.id === removed)!;
    await act(() => result.current.apps.removeMcpConnection(target));
    expect(result.current.notice.notice).toEqual({ kind: 'success', message: 'MCP server removed.' });
    expect(result.current.apps.editingMcpConnectionId).toBe(label === '' ? null : 'c1');
    expect(result.current.apps.mcpLabel).toBe(label);
    expect(result.current.apps.mcpUrl).toBe(label === '' ? '' : 'https://mcp.example.test/mcp');
  });

  it('a validation error sends nothing and keeps the form', async () => {
    desktop();
    renderApps();
    fireEvent.click(await screen.findByRole('button', { name: '+ Add MCP' }));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Docs' } });
    fireEvent.change(screen.getByLabelText('URL'), { target: { value: 'https://a.test/mcp' } });
    fireEvent.change(screen.getByLabelText('header value'), { target: { value: 'secret' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(notice()).toBe('Headers keys cannot be blank.'));
    expect(calls('murtavine_mcp_connection_create')).toHaveLength(0);
    expect(screen.getByLabelText('header value')).toHaveValue('secret');
  });
});

describe('in a browser', () => {
  const json = (value: unknown) => new Response(JSON.stringify(value), { status: 200 });

  it('a connect that needs a sign-in ends with the desktop-only text and "Continue setup"; Authenticate sends nothing', async () => {
    const { requests } = stubFetch((request) => {
      const path = new URL(request.url).pathname;
      if (request.method === 'GET' && path.endsWith('/integrations/mcp/apps')) return json(CATALOGUE());
      if (request.method === 'GET' && path.endsWith('/integrations/mcp'))
        return json([connection({ auth_required: true })]);
      if (request.method === 'POST' && path.endsWith('/integrations/mcp/apps/notion'))
        return json(app('notion', 'Notion', { auth_required: true }));
      return new Response('{"detail":"unexpected"}', { status: 500 });
    });
    renderApps();
    expect(
      await screen.findByText('Apps setup is available in the desktop app because OAuth completes locally.'),
    ).toBeInTheDocument();
    fireEvent.click(within(await waitFor(() => card('notion'))).getByRole('button', { name: 'Connect' }));
    await waitFor(() => expect(notice()).toBe('Managed app OAuth is only available in the desktop app.'));
    expect(within(card('notion')).getByRole('button', { name: 'Continue setup' })).toBeEnabled();
    const sent = requests.length;
    fireEvent.click(within(card('notion')).getByRole('button', { name: 'Continue setup' }));
    expect(notice()).toBe('Managed app OAuth is only available in the desktop app.');

    fireEvent.click(screen.getByRole('tab', { name: 'MCP' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Authenticate' }));
    expect(notice()).toBe('MCP OAuth is only available in the desktop app.');
    expect(requests).toHaveLength(sent);
  });
});
