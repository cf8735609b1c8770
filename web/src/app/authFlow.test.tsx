import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { CommandFailure, installFakeBridge } from '../test/fakeBridge';
import { App } from './App';
import { resetRestoreCacheForTests } from '../auth/restoreCache';
import { BASE_URL_STORAGE_KEY, resetServerOriginForTests } from '../platform/serverAddress';

const USER = { id: 'u1', email: 'ada@example.test', full_name: null, role: 'member' };
const TOKENS = { access_token: 'a', refresh_token: 'r', expires_in: 60, token_type: 'bearer' };

function desktopBridge(overrides: Parameters<typeof installFakeBridge>[0] = {}) {
  let secure: string | null = null;
  return installFakeBridge({
    murtavine_set_base_url: () => null,
    murtavine_health: () => ({ ok: false, status: 'starting', baseUrl: 'x/v1', root: '' }),
    murtavine_auth_config: () => ({
      registrationEnabled: true,
      allowedRegistrationDomains: [],
      knowledgeEventsEnabled: false,
    }),
    murtavine_auth_store_refresh_token: (a) => {
      secure = String(a.refreshToken);
      return null;
    },
    murtavine_auth_read_refresh_token: () => secure,
    murtavine_auth_clear_refresh_token: () => {
      secure = null;
      return null;
    },
    murtavine_auth_login: () => ({ tokens: TOKENS, user: USER }),
    murtavine_auth_register: () => ({ tokens: TOKENS, user: USER }),
    ...overrides,
  });
}

describe('session flow on the desktop', () => {
  beforeEach(() => {
    resetRestoreCacheForTests();
    resetServerOriginForTests();
    window.history.replaceState(null, '', '/');
  });
  afterEach(() => delete window.__MURTAVINE_IPC__);

  it('a stored address whose server is down returns to the connect form', async () => {
    localStorage.setItem(BASE_URL_STORAGE_KEY, 'https://hub.example');
    desktopBridge({
      murtavine_health: () => {
        throw new CommandFailure({
          code: 'backend_error',
          message: 'Murtavine health check failed: connection refused',
          status: null,
        });
      },
    });
    render(<App />);
    expect(await screen.findByRole('heading', { name: 'Enter your Murtavine URL' })).toBeInTheDocument();
    expect(screen.getByText('Server could not be reached', { selector: '.login-error' })).toBeInTheDocument();
    expect(screen.getByRole('alert')).toHaveTextContent('Server could not be reached');
    expect(screen.getByLabelText('Murtavine URL')).toHaveValue('https://hub.example');
    expect(localStorage.getItem(BASE_URL_STORAGE_KEY)).toBeNull();
  });

  it('a health answer that is not ok does not stop the connect; sign-in sends trimmed values', async () => {
    const bridge = desktopBridge();
    render(<App />);
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText('Murtavine URL'), 'HTTPS://Hub.Example/');
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    expect(await screen.findByRole('heading', { name: 'Sign in to Murtavine' })).toBeInTheDocument();
    expect(bridge.calls.find((c) => c.command === 'murtavine_set_base_url')?.args).toEqual({
      baseUrl: 'https://hub.example',
    });
    expect(bridge.calls.some((c) => c.command === 'murtavine_auth_refresh')).toBe(false);

    await user.type(screen.getByLabelText('Email'), ' ada@example.test ');
    await user.type(screen.getByLabelText('Password'), '  pw  ');
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    expect(await screen.findByText('ada@example.test')).toBeInTheDocument();
    expect(bridge.calls.find((c) => c.command === 'murtavine_auth_login')?.args).toEqual({
      email: 'ada@example.test',
      password: 'pw',
    });
  });

  it('a credential store that keeps nothing leaves nobody signed in', async () => {
    localStorage.setItem(BASE_URL_STORAGE_KEY, 'https://hub.example');
    desktopBridge({
      murtavine_auth_store_refresh_token: () => null,
      murtavine_auth_read_refresh_token: () => null,
    });
    render(<App />);
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText('Email'), 'ada@example.test');
    await user.type(screen.getByLabelText('Password'), 'pw');
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    expect(
      await screen.findByText('Login succeeded but tokens were not persisted in client storage.'),
    ).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Sign in to Murtavine' })).toBeInTheDocument();
  });

  it('registration lower-cases the e-mail, upper-cases the key and leaves out an empty name', async () => {
    localStorage.setItem(BASE_URL_STORAGE_KEY, 'https://hub.example');
    const bridge = desktopBridge();
    render(<App />);
    const user = userEvent.setup();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Sign up' })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: 'Sign up' }));
    expect(await screen.findByText('Invite-only access')).toBeInTheDocument();
    await user.type(screen.getByLabelText('Work email'), ' Ada@Example.TEST ');
    const key = screen.getByLabelText('Invite key');
    await user.type(key, 'abcd1234');
    expect(key).toHaveValue('ABCD1234');
    await user.type(screen.getByLabelText('Password'), ' long-password ');
    await user.click(screen.getByRole('button', { name: 'Create account' }));
    await waitFor(() => expect(bridge.calls.some((c) => c.command === 'murtavine_auth_register')).toBe(true));
    expect(bridge.calls.find((c) => c.command === 'murtavine_auth_register')?.args).toEqual({
      email: 'ada@example.test',
      password: 'long-password',
      inviteKey: 'ABCD1234',
    });
    expect(await screen.findByText('ada@example.test')).toBeInTheDocument();
    expect(window.location.pathname).toBe('/');
  });

  it('service text is shown as text, never as markup', async () => {
    localStorage.setItem(BASE_URL_STORAGE_KEY, 'https://hub.example');
    desktopBridge({
      murtavine_auth_login: () => {
        throw new CommandFailure({ code: 'x', message: '<img src=x onerror="alert(1)">', status: 400 });
      },
    });
    render(<App />);
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText('Email'), 'ada@example.test');
    await user.type(screen.getByLabelText('Password'), 'pw');
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    const line = await screen.findByText('x: <img src=x onerror="alert(1)">');
    expect(line.querySelector('img')).toBeNull();
  });
});
