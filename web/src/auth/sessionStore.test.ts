import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { stubFetch } from '../test/fakeFetch';
import type { AuthResponse, AuthTokens } from './authTypes';
import { resetRestoreCacheForTests } from './restoreCache';
import { resetServerOriginForTests, setMurtavineBaseUrl } from '../platform/serverAddress';
import {
  AUTH_STORAGE_KEY,
  clearStoredAuth,
  readStoredAuth,
  restorePersistedAuthSession,
  SECURE_STORAGE_TIMEOUT_MS,
  writeStoredAuth,
} from './sessionStore';

const tokens = (n: number): AuthTokens => ({
  access_token: `access-secret-${n}`,
  refresh_token: `refresh-secret-${n}`,
  expires_in: 3600,
  token_type: 'bearer',
});
const answer = (n: number): AuthResponse => ({
  tokens: tokens(n),
  user: { id: 'u1', email: 'ada@example.test', full_name: 'Ada', role: 'admin' },
});

const storeRecord = (record: unknown) => localStorage.setItem(AUTH_STORAGE_KEY, JSON.stringify(record));
const stored = () => JSON.parse(localStorage.getItem(AUTH_STORAGE_KEY) ?? 'null') as unknown;

/** A desktop bridge whose credential store is a plain variable. */
function desktop(options: { keeps?: boolean } = {}) {
  const keeps = options.keeps ?? true;
  let secure: string | null = null;
  const bridge = installFakeBridge({
    murtavine_set_base_url: () => null,
    murtavine_auth_store_refresh_token: (a) => {
      if (keeps) secure = String(a.refreshToken);
      return null;
    },
    murtavine_auth_read_refresh_token: () => secure,
    murtavine_auth_clear_refresh_token: () => {
      secure = null;
      return null;
    },
  });
  return { bridge, secure: () => secure };
}

const refreshCalls = (bridge: FakeBridge) =>
  bridge.calls.filter((c) => c.command === 'murtavine_auth_refresh');

beforeEach(() => {
  resetRestoreCacheForTests();
  resetServerOriginForTests();
});
afterEach(() => {
  delete window.__MURTAVINE_IPC__;
  vi.useRealTimers();
});

describe('readStoredAuth', () => {
  it.each<[string, string | null, boolean]>([
    ['a full record', '{"access_token":"a","expires_in":1,"token_type":"bearer"}', true],
    ['nothing', null, false],
    ['not JSON', '{oops', false],
    ['a list', '[]', false],
    ['an empty access token', '{"access_token":"","expires_in":1,"token_type":"bearer"}', false],
    ['no token type', '{"access_token":"a","expires_in":1}', false],
    ['expires_in as text', '{"access_token":"a","expires_in":"1","token_type":"bearer"}', false],
  ])('%s', (_name, raw, isRecord) => {
    if (raw !== null) localStorage.setItem(AUTH_STORAGE_KEY, raw);
    expect(readStoredAuth() !== null).toBe(isRecord);
  });
});

describe('writing the session', () => {
  it('browser: keeps the refresh token in the record, in key order, and reads back', async () => {
    await expect(writeStoredAuth(tokens(1))).resolves.toBe(true);
    expect(Object.keys(stored() as object)).toEqual([
      'access_token',
      'expires_in',
      'token_type',
      'refresh_token',
    ]);
    expect(readStoredAuth()?.refresh_token).toBe('refresh-secret-1');
  });

  it('desktop: the refresh token goes to the credential store only', async () => {
    const d = desktop();
    await expect(writeStoredAuth(tokens(1))).resolves.toBe(true);
    expect(stored()).toEqual({ access_token: 'access-secret-1', expires_in: 3600, token_type: 'bearer' });
    expect(d.secure()).toBe('refresh-secret-1');
    await clearStoredAuth();
    expect(d.secure()).toBeNull();
    expect(localStorage.getItem(AUTH_STORAGE_KEY)).toBeNull();
  });

  it('desktop: a credential store that keeps nothing makes the session not persisted', async () => {
    desktop({ keeps: false });
    await expect(writeStoredAuth(tokens(1))).resolves.toBe(false);
  });

  it('desktop: a failing store is logged and the write still verifies against what reads back', async () => {
    const d = desktop();
    d.bridge.handlers.murtavine_auth_store_refresh_token = () => {
      throw new CommandFailure({ code: 'backend_error', message: 'locked', status: null });
    };
    await expect(writeStoredAuth(tokens(1))).resolves.toBe(false);
    expect(console.warn).toHaveBeenCalledWith(
      'Unable to store Murtavine refresh token in secure desktop storage.',
      expect.anything(),
    );
  });

  it('desktop: a credential store that never answers is given up after its time limit', async () => {
    vi.useFakeTimers();
    const d = desktop();
    d.bridge.handlers.murtavine_auth_read_refresh_token = () => new Promise(() => undefined);
    storeRecord({ ...tokens(1), refresh_token: 'legacy-refresh' });
    const restore = restorePersistedAuthSession();
    d.bridge.handlers.murtavine_auth_refresh = () => answer(2);
    await vi.advanceTimersByTimeAsync(SECURE_STORAGE_TIMEOUT_MS - 1);
    expect(refreshCalls(d.bridge)).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(SECURE_STORAGE_TIMEOUT_MS * 3);
    // The read gave up and fell back to the record's token, then the write-back read timed out too.
    expect(refreshCalls(d.bridge)[0]?.args).toEqual({ refreshToken: 'legacy-refresh' });
    await expect(restore).resolves.toBeNull();
    expect(console.warn).toHaveBeenCalledWith(
      'Unable to read Murtavine refresh token from secure desktop storage.',
      expect.objectContaining({
        message: 'Timed out trying to read refresh token in secure desktop storage.',
      }),
    );
  });
});

describe('restorePersistedAuthSession', () => {
  it('nothing stored: no request, and the empty result is cached', async () => {
    const { requests } = stubFetch();
    await expect(restorePersistedAuthSession()).resolves.toBeNull();
    // Written behind the store's back: the cached answer still holds.
    storeRecord(tokens(1));
    await expect(restorePersistedAuthSession()).resolves.toBeNull();
    expect(requests).toEqual([]);
  });

  it('overlapping restores share one refresh; later calls use the cache until the address changes', async () => {
    await setMurtavineBaseUrl('http://hub.test');
    storeRecord(tokens(1));
    const gate = deferred<void>();
    let n = 1;
    const { requests } = stubFetch(async () => {
      await gate.promise;
      n += 1;
      return new Response(JSON.stringify(answer(n)));
    });

    const first = restorePersistedAuthSession();
    const second = restorePersistedAuthSession();
    gate.resolve();
    const [a, b] = await Promise.all([first, second]);
    expect(requests).toHaveLength(1);
    expect(JSON.parse(String(requests[0]?.body))).toEqual({ refresh_token: 'refresh-secret-1' });
    expect(a).toEqual(answer(2));
    expect(b).toBe(a);
    expect(readStoredAuth()?.refresh_token).toBe('refresh-secret-2');

    await expect(restorePersistedAuthSession()).resolves.toBe(a);
    expect(requests).toHaveLength(1);

    await setMurtavineBaseUrl('http://hub.test');
    await expect(restorePersistedAuthSession()).resolves.toEqual(answer(3));
    expect(requests).toHaveLength(2);
  });

  it('a refused refresh leaves the record for the next try', async () => {
    await setMurtavineBaseUrl('http://hub.test');
    storeRecord(tokens(1));
    const { requests } = stubFetch(
      () => new Response('{"error":{"code":"invalid_refresh_token","message":"no"}}', { status: 401 }),
    );
    await expect(restorePersistedAuthSession()).resolves.toBeNull();
    expect(stored()).toEqual(tokens(1));
    await setMurtavineBaseUrl('http://hub.test');
    await restorePersistedAuthSession();
    expect(requests.map((r) => JSON.parse(String(r.body)))).toEqual([
      { refresh_token: 'refresh-secret-1' },
      { refresh_token: 'refresh-secret-1' },
    ]);
  });

  it('desktop: an empty credential store falls back to the legacy record, then moves the token', async () => {
    const d = desktop();
    d.bridge.handlers.murtavine_auth_refresh = () => answer(2);
    storeRecord({ ...tokens(1), refresh_token: 'legacy-refresh' });
    await expect(restorePersistedAuthSession()).resolves.toEqual(answer(2));
    expect(refreshCalls(d.bridge)[0]?.args).toEqual({ refreshToken: 'legacy-refresh' });
    expect(d.secure()).toBe('refresh-secret-2');
    expect(readStoredAuth()?.refresh_token).toBeUndefined();
  });

  it('desktop: tokens that cannot be kept clear the stored session', async () => {
    const d = desktop({ keeps: false });
    d.bridge.handlers.murtavine_auth_refresh = () => answer(2);
    storeRecord({ ...tokens(1), refresh_token: 'legacy-refresh' });
    await expect(restorePersistedAuthSession()).resolves.toBeNull();
    expect(localStorage.getItem(AUTH_STORAGE_KEY)).toBeNull();
  });

  it('never writes a token into the trace', async () => {
    const d = desktop();
    d.bridge.handlers.murtavine_auth_refresh = () => answer(2);
    storeRecord({ ...tokens(1), refresh_token: 'legacy-refresh' });
    await restorePersistedAuthSession();
    d.bridge.handlers.murtavine_auth_refresh = () => {
      throw new CommandFailure({ code: 'unauthorized', message: 'expired', status: 401 });
    };
    await setMurtavineBaseUrl('http://hub.test');
    await restorePersistedAuthSession();
    const logged = JSON.stringify([
      vi.mocked(console.info).mock.calls,
      vi.mocked(console.warn).mock.calls.map((call) => call.map(String)),
    ]);
    expect(logged).toContain('[auth-debug ');
    expect(logged).not.toMatch(/secret|legacy-refresh/);
  });
});
