import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createMemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandFailure, installFakeBridge } from '../test/fakeBridge';
import { setUpdateStatus } from '../updates/autoUpdater';
import { App } from './App';
import { resetRestoreCacheForTests } from '../auth/restoreCache';
import { RouteErrorBoundary, routeErrorDetails, UNKNOWN_RENDER_FAILURE } from './RouteErrorScreen';
import { createRouteTable, RoutedContent } from './routes';
import { SettingsDialog } from '../settings';
import { BASE_URL_STORAGE_KEY, resetServerOriginForTests } from '../platform/serverAddress';
import { pinnedInstanceId } from '../knowledge';
import { endSessionState, type SessionResets } from './sessionResets';
import { THEME_STORAGE_KEY } from './theme';
import type { CurrentUser } from '../auth';

const MEMBER: CurrentUser = { id: 'u1', email: 'max@example.test', full_name: null, role: 'member' };
const ADMIN: CurrentUser = { id: 'u2', email: 'ada@example.test', full_name: 'Ada Admin', role: 'admin' };
const TOKENS = { access_token: 'a', refresh_token: 'r', expires_in: 60, token_type: 'bearer' };

/** A desktop whose credential store holds a session for `user` (or none). */
function desktop(user: CurrentUser | null, extra: Parameters<typeof installFakeBridge>[0] = {}) {
  let secure: string | null = user ? 'r' : null;
  return installFakeBridge({
    murtavine_set_base_url: () => null,
    murtavine_health: () => ({ ok: true, status: 'ok', baseUrl: 'https://hub.example/v1', root: 'team' }),
    murtavine_auth_config: () => ({ registrationEnabled: true, allowedRegistrationDomains: [] }),
    murtavine_auth_read_refresh_token: () => secure,
    murtavine_auth_store_refresh_token: (a) => {
      secure = String(a.refreshToken);
      return null;
    },
    murtavine_auth_clear_refresh_token: () => {
      secure = null;
      return null;
    },
    murtavine_auth_refresh: () => ({ tokens: TOKENS, user }),
    murtavine_auth_login: () => ({ tokens: TOKENS, user: MEMBER }),
    murtavine_auth_logout: () => null,
    murtavine_chat_project_list: () => [],
    murtavine_chat_conversation_list: () => ({ conversations: [] }),
    murtavine_save_main_window_state: () => true,
    murtavine_set_main_window_state_persistence: () => null,
    murtavine_restore_main_window_state: () => false,
    'shell:window.setMinSize': () => null,
    'shell:window.setSize': () => null,
    'shell:window.innerSize': () => ({ width: 1650, height: 1140, scaleFactor: 1.5 }),
    ...extra,
  });
}

function renderAt(path: string) {
  const router = createMemoryRouter(createRouteTable(), { initialEntries: [path] });
  render(<App router={router} />);
  return router;
}

const hub = () => screen.findByRole('region', { name: 'Murtavine intelligence hub' }, { timeout: 3000 });

describe('application frame', () => {
  beforeEach(() => {
    resetRestoreCacheForTests();
    resetServerOriginForTests();
    localStorage.setItem(BASE_URL_STORAGE_KEY, 'https://hub.example');
  });
  afterEach(() => delete window.__MURTAVINE_IPC__);

  it('replaces a path that matches no route by "/"', async () => {
    desktop(MEMBER);
    const router = renderAt('/nothing');
    await hub();
    expect(router.state.location.pathname).toBe('/');
    expect(screen.getByRole('region', { name: 'Chat workspace' })).toBeInTheDocument();
  });

  it('a guarded route shows sign-in while signed out, and the settings once signed in', async () => {
    desktop(null);
    const router = renderAt('/settings');
    expect(await screen.findByRole('heading', { name: 'Sign in to Murtavine' })).toBeInTheDocument();
    expect(router.state.location.pathname).toBe('/settings');
    expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Email'), 'max@example.test');
    await user.type(screen.getByLabelText('Password'), 'pw');
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    expect(await screen.findByRole('dialog', { name: 'Settings' })).toBeInTheDocument();
    expect(screen.getByRole('region', { name: 'Chat workspace' })).toBeInTheDocument();
  });

  it('closing settings opened by the route goes to "/" with a new entry; from the menu it stays', async () => {
    desktop(MEMBER);
    const router = renderAt('/settings');
    const user = userEvent.setup();
    const dialog = await screen.findByRole('dialog', { name: 'Settings' }, { timeout: 3000 });
    await user.click(within(dialog).getByRole('button', { name: 'Close settings' }));
    expect(router.state.location.pathname).toBe('/');
    expect(router.state.historyAction).toBe('PUSH');

    await router.navigate('/files');
    await user.click(screen.getByRole('button', { name: /max@example.test/ }));
    await user.click(screen.getByRole('menuitem', { name: 'Settings' }));
    expect(await screen.findByRole('dialog', { name: 'Settings' })).toBeInTheDocument();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
    expect(router.state.location.pathname).toBe('/files');
  });

  it('Escape taken by a field inside the dialog does not close it', async () => {
    desktop(MEMBER);
    renderAt('/settings');
    const dialog = await screen.findByRole('dialog', { name: 'Settings' }, { timeout: 3000 });
    const field = document.createElement('input');
    field.addEventListener('keydown', (event) => event.preventDefault());
    dialog.appendChild(field);
    field.focus();
    await userEvent.setup().keyboard('{Escape}');
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBeInTheDocument();
  });

  it.each([
    ['a member', MEMBER, ['Settings', 'Log out']],
    ['an admin', ADMIN, ['User management', 'Settings', 'Log out']],
    ['a super admin', { ...ADMIN, role: 'super_admin' }, ['User management', 'Settings', 'Log out']],
  ])('the profile menu of %s', async (_name, account, items) => {
    desktop(account);
    const router = renderAt('/');
    await hub();
    expect(screen.getByText('Root team')).toBeInTheDocument();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: new RegExp(account.full_name ?? account.email) }));
    const menu = screen.getByRole('menu', { name: 'Profile actions' });
    expect(
      within(menu)
        .getAllByRole('menuitem')
        .map((i) => i.textContent),
    ).toEqual(items);
    if (items[0] === 'User management') {
      await user.click(within(menu).getByRole('menuitem', { name: 'User management' }));
      expect(router.state.location.pathname).toBe('/admin');
      expect(screen.getByRole('complementary', { name: 'Primary navigation' })).toHaveClass('sidebar--rail');
      expect(screen.getByRole('region', { name: 'Admin workspace' })).toBeInTheDocument();
    }
  });

  it('sign-out asks first, then ends the session and shows the connect screen', async () => {
    const bridge = desktop(MEMBER);
    renderAt('/');
    await hub();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: /max@example.test/ }));
    await user.click(screen.getByRole('menuitem', { name: 'Log out' }));
    const confirm = screen.getByRole('dialog', { name: 'Confirm log out' });
    expect(confirm).toHaveTextContent('You will need to log in again to access your workspace.');
    await user.click(within(confirm).getByRole('button', { name: 'Cancel' }));
    expect(bridge.calls.some((c) => c.command === 'murtavine_auth_logout')).toBe(false);

    await user.click(screen.getByRole('button', { name: /max@example.test/ }));
    await user.click(screen.getByRole('menuitem', { name: 'Log out' }));
    await user.click(
      within(screen.getByRole('dialog', { name: 'Confirm log out' })).getByRole('button', {
        name: 'Log out',
      }),
    );
    expect(await screen.findByRole('heading', { name: 'Enter your Murtavine URL' })).toBeInTheDocument();
    expect(bridge.calls.some((c) => c.command === 'murtavine_auth_logout')).toBe(true);
  });

  it('the chat lists load once per signed-in window: not again on another screen, again after signing back in', async () => {
    const bridge = desktop(MEMBER);
    const listCalls = () => bridge.calls.filter((c) => c.command === 'murtavine_chat_project_list').length;
    const router = renderAt('/');
    await hub();
    await waitFor(() => expect(listCalls()).toBe(1));

    await act(() => router.navigate('/files'));
    await act(() => router.navigate('/'));
    await hub();
    expect(listCalls()).toBe(1);

    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: /max@example.test/ }));
    await user.click(screen.getByRole('menuitem', { name: 'Log out' }));
    await user.click(
      within(screen.getByRole('dialog', { name: 'Confirm log out' })).getByRole('button', {
        name: 'Log out',
      }),
    );
    await screen.findByRole('heading', { name: 'Enter your Murtavine URL' });
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    await user.type(await screen.findByLabelText('Email'), 'max@example.test');
    await user.type(screen.getByLabelText('Password'), 'pw');
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    await hub();
    await waitFor(() => expect(listCalls()).toBe(2));
  });

  it('loads the chat lists with the access token once a session is held', async () => {
    const bridge = desktop(MEMBER);
    renderAt('/');
    await hub();
    await waitFor(() =>
      expect(bridge.calls.filter((c) => c.command.startsWith('murtavine_chat_'))).toEqual([
        { command: 'murtavine_chat_project_list', args: { accessToken: 'a' } },
        { command: 'murtavine_chat_conversation_list', args: { accessToken: 'a' } },
      ]),
    );
  });

  it('a dashboard path naming no pinned application ends at /chat without a new entry', async () => {
    desktop(MEMBER);
    const router = renderAt('/dashboard/app%201');
    await hub();
    await waitFor(() => expect(router.state.location.pathname).toBe('/chat'));
    expect(router.state.historyAction).toBe('REPLACE');
  });

  it('the theme switch flips the root attribute and the stored value', async () => {
    desktop(MEMBER);
    renderAt('/');
    await hub();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Switch to dark mode' }));
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('dark');
    await user.click(screen.getByRole('button', { name: 'Switch to light mode' }));
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('light');
  });
});

describe('page start', () => {
  beforeEach(() => {
    resetRestoreCacheForTests();
    resetServerOriginForTests();
    window.history.replaceState(null, '', '/');
  });
  afterEach(() => delete window.__MURTAVINE_IPC__);

  it.each([
    ['"Dark"', 'Dark'],
    ['nothing', null],
  ])('with %s stored, the first drawing writes "light"', async (_name, stored) => {
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    render(<App />);
    await screen.findByRole('heading', { name: 'Enter your Murtavine URL' });
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });

  it('starts in workspace mode; the compact choice that follows cancels it and saves first', async () => {
    const bridge = desktop(null);
    render(<App />);
    await screen.findByRole('heading', { name: 'Enter your Murtavine URL' });
    const windowSteps = () =>
      bridge.calls.filter(
        (c) => c.command.startsWith('shell:window.') || c.command.includes('main_window_state'),
      );
    await waitFor(() => expect(windowSteps().map((c) => c.command)).toContain('shell:window.setSize'));
    // With no stored address the check ends at once: the workspace run stops after its first step.
    expect(windowSteps()).toEqual([
      { command: 'shell:window.setMinSize', args: { width: 900, height: 640 } },
      { command: 'murtavine_save_main_window_state', args: {} },
      { command: 'murtavine_set_main_window_state_persistence', args: { enabled: false } },
      { command: 'shell:window.setMinSize', args: { width: 560, height: 620 } },
      { command: 'shell:window.innerSize', args: {} },
      { command: 'shell:window.setSize', args: { width: 620, height: 680 } },
    ]);
  });

  it('uses hash routing on the desktop', async () => {
    desktop(MEMBER);
    localStorage.setItem(BASE_URL_STORAGE_KEY, 'https://hub.example');
    window.history.replaceState(null, '', '/#/nothing');
    render(<App />);
    await hub();
    await waitFor(() => expect(window.location.hash).toBe('#/'));
    expect(window.location.pathname).toBe('/');
  });
});

describe('frame helpers', () => {
  it('runs the session resets in their order', () => {
    const order: string[] = [];
    const record = (name: string) => () => void order.push(name);
    const resets: SessionResets = {
      resetDocumentReader: record('resetDocumentReader'),
      clearStoredDocumentReaders: record('clearStoredDocumentReaders'),
      resetChatProjects: record('resetChatProjects'),
      resetChatThreads: record('resetChatThreads'),
      abortAllChatGenerations: record('abortAllChatGenerations'),
    };
    // Sign-out ends the session and then takes the window down: the resets run once.
    const held = { current: resets };
    endSessionState(held);
    endSessionState(held);
    expect(order).toEqual([
      'abortAllChatGenerations',
      'resetChatThreads',
      'resetChatProjects',
      'clearStoredDocumentReaders',
      'resetDocumentReader',
    ]);
  });

  it('gives one user the same pinned instance whatever the address case or trailing "/"', () => {
    expect(pinnedInstanceId('U1', 'https://Hub.Example/')).toBe('U1@https://hub.example');
    expect(pinnedInstanceId('U1', 'https://hub.example')).toBe('U1@https://hub.example');
  });

  it.each([
    ['a text', 'plain words', 'plain words'],
    ['an error without a message', new Error(''), null],
    ['anything else', 42, UNKNOWN_RENDER_FAILURE],
    ['an empty text', '', null],
  ])('error details of %s', (_name, failure, details) => {
    expect(routeErrorDetails(failure)).toBe(details);
  });

  it('error details of an error object and a router error response', () => {
    const error = new Error('boom');
    expect(routeErrorDetails(error)).toBe(error.stack);
    const noStack = new Error('boom');
    noStack.stack = '';
    expect(routeErrorDetails(noStack)).toBe('boom');
    expect(routeErrorDetails({ status: 404, statusText: 'Not Found', internal: true, data: '' })).toBe(
      '404 Not Found',
    );
  });
});

describe('error screen', () => {
  it('replaces the whole layout when drawing fails, and draws it again at another place', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let broken = true;
    function Layout() {
      if (broken) throw new Error('drawing failed');
      return <p>layout</p>;
    }
    const { rerender } = render(
      <RouteErrorBoundary place="/">
        <Layout />
      </RouteErrorBoundary>,
    );
    const alert = await screen.findByRole('alert');
    expect(within(alert).getByRole('heading', { name: 'Something went wrong' })).toBeInTheDocument();
    expect(within(alert).getByRole('button', { name: 'Reload' })).toBeInTheDocument();
    expect(within(alert).getByText('Technical details')).toBeInTheDocument();
    expect(alert.querySelector('pre')?.textContent).toContain('drawing failed');

    broken = false;
    rerender(
      <RouteErrorBoundary place="/">
        <Layout />
      </RouteErrorBoundary>,
    );
    expect(screen.getByRole('alert')).toBeInTheDocument();
    rerender(
      <RouteErrorBoundary place="/chat">
        <Layout />
      </RouteErrorBoundary>,
    );
    expect(screen.getByText('layout')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('a failure inside a route goes up to the whole-layout error screen', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const router = createMemoryRouter(
      [{ path: '/', element: <SettingsDialog />, errorElement: createRouteTable()[0]?.errorElement }],
      { initialEntries: ['/'] },
    );
    render(
      <RouteErrorBoundary place="/">
        <RoutedContent router={router} />
      </RouteErrorBoundary>,
    );
    const alert = await screen.findByRole('alert');
    expect(alert.querySelector('pre')?.textContent).toContain('Settings requires app outlet context.');
  });
});

describe('settings version line', () => {
  beforeEach(() => {
    resetRestoreCacheForTests();
    resetServerOriginForTests();
    localStorage.setItem(BASE_URL_STORAGE_KEY, 'https://hub.example');
  });
  afterEach(() => delete window.__MURTAVINE_IPC__);

  it('shows the placeholder until the desktop reports its version', async () => {
    let answer: (version: string) => void = () => undefined;
    const bridge = desktop(MEMBER, {
      'shell:app.version': () => new Promise<string>((resolve) => (answer = resolve)),
    });
    renderAt('/settings');
    const dialog = await screen.findByRole('dialog', { name: 'Settings' }, { timeout: 3000 });
    expect(within(dialog).getByText('v0.1.0')).toBeInTheDocument();
    // The dialog can be on screen before its effects have asked for the version.
    await waitFor(() => expect(bridge.calls.map((call) => call.command)).toContain('shell:app.version'));
    answer('1.7.1');
    expect(await within(dialog).findByText('v1.7.1', {}, { timeout: 3000 })).toBeInTheDocument();
  });
});

describe('banner area', () => {
  beforeEach(() => {
    resetRestoreCacheForTests();
    resetServerOriginForTests();
    localStorage.setItem(BASE_URL_STORAGE_KEY, 'https://hub.example');
  });
  afterEach(() => {
    setUpdateStatus({ installing: false, readyForRestart: false });
    delete window.__MURTAVINE_IPC__;
  });

  it('shows a waiting update in the signed-in window and words a failed restart', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    desktop(MEMBER, {
      'shell:process.restart': () => {
        throw new CommandFailure('restart refused');
      },
    });
    renderAt('/');
    await hub();
    act(() => setUpdateStatus({ installing: false, readyForRestart: true }));
    expect(screen.getByText('Update ready')).toBeInTheDocument();
    await userEvent.setup().click(screen.getByRole('button', { name: 'Restart to update' }));
    expect(
      await screen.findByText(
        'Murtavine could not restart automatically. Quit and reopen the app to finish updating.',
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Restart to update' })).toBeInTheDocument();
  });
});
