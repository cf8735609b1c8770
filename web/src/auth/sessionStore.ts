import type { AuthResponse, AuthTokens } from './authTypes';
import { isDesktopRuntime, readStorage, removeStorage, runtimeKey, writeStorage } from '../platform';
import { authRefresh, clearRefreshToken, readRefreshToken, storeRefreshToken } from './commands';
import { dropRestoreResult, restoreEntry } from './restoreCache';
import { makeTracer, since } from './trace';

export const AUTH_STORAGE_KEY = 'murtavine.auth.v1';
/** The credential store may hang behind a locked keyring; the caller stops waiting then. */
export const SECURE_STORAGE_TIMEOUT_MS = 3_000;

const trace = makeTracer('[auth-debug ');

export interface StoredAuthRecord {
  access_token: string;
  expires_in: number;
  token_type: string;
  refresh_token?: string;
}

export function readStoredAuth(): StoredAuthRecord | null {
  const raw = readStorage(AUTH_STORAGE_KEY);
  if (raw === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  if (
    typeof record.access_token !== 'string' ||
    record.access_token === '' ||
    typeof record.token_type !== 'string' ||
    record.token_type === '' ||
    typeof record.expires_in !== 'number'
  ) {
    return null;
  }
  const result: StoredAuthRecord = {
    access_token: record.access_token,
    expires_in: record.expires_in,
    token_type: record.token_type,
  };
  if (typeof record.refresh_token === 'string') result.refresh_token = record.refresh_token;
  return result;
}

function withTimeout<T>(promise: Promise<T>, action: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`Timed out trying to ${action} in secure desktop storage.`)),
      SECURE_STORAGE_TIMEOUT_MS,
    );
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

export function storeSecureRefreshToken(refreshToken: string): Promise<unknown> {
  trace.step('secure-storage:store:start', { hasRefreshToken: refreshToken !== '' });
  return withTimeout(storeRefreshToken(refreshToken), 'store refresh token');
}

export async function readSecureRefreshToken(): Promise<string | null> {
  trace.step('secure-storage:read:start');
  const value = await withTimeout(readRefreshToken(), 'read refresh token');
  return typeof value === 'string' && value !== '' ? value : null;
}

export function clearSecureRefreshToken(): Promise<unknown> {
  trace.step('secure-storage:clear:start');
  return withTimeout(clearRefreshToken(), 'clear refresh token');
}

export async function readPersistedRefreshToken(): Promise<string | null> {
  if (isDesktopRuntime()) {
    try {
      const secure = await readSecureRefreshToken();
      trace.step('readPersistedRefreshToken:secure-storage:done', { hasToken: secure !== null });
      const fallback = readStoredAuth()?.refresh_token ?? null;
      trace.step('readPersistedRefreshToken:local-storage:fallback', { hasToken: fallback !== null });
      return secure ?? fallback;
    } catch (error) {
      trace.warn('readPersistedRefreshToken:secure-storage:failed', undefined, error);
      console.warn('Unable to read Murtavine refresh token from secure desktop storage.', error);
    }
  }
  const local = readStoredAuth()?.refresh_token ?? null;
  trace.step('readPersistedRefreshToken:return-local-storage', { hasToken: local !== null });
  return local;
}

export async function verifyStoredAuth(tokens: AuthTokens): Promise<boolean> {
  const record = readStoredAuth();
  if (
    !record ||
    record.access_token !== tokens.access_token ||
    record.token_type !== tokens.token_type ||
    record.expires_in !== tokens.expires_in
  ) {
    return false;
  }
  return (await readPersistedRefreshToken()) === tokens.refresh_token;
}

export async function writeStoredAuth(tokens: AuthTokens): Promise<boolean> {
  dropRestoreResult(runtimeKey());
  const desktop = isDesktopRuntime();
  const record: StoredAuthRecord = {
    access_token: tokens.access_token,
    expires_in: tokens.expires_in,
    token_type: tokens.token_type,
  };
  if (!desktop) record.refresh_token = tokens.refresh_token;
  writeStorage(AUTH_STORAGE_KEY, JSON.stringify(record));
  if (desktop) {
    try {
      await storeSecureRefreshToken(tokens.refresh_token);
    } catch (error) {
      console.warn('Unable to store Murtavine refresh token in secure desktop storage.', error);
    }
  }
  return verifyStoredAuth(tokens);
}

export async function clearStoredAuth(): Promise<void> {
  dropRestoreResult(runtimeKey());
  removeStorage(AUTH_STORAGE_KEY);
  if (isDesktopRuntime()) {
    try {
      await clearSecureRefreshToken();
    } catch (error) {
      console.warn('Unable to clear Murtavine refresh token from secure desktop storage.', error);
    }
  }
}

async function restorePersistedAuthSessionOnce(): Promise<AuthResponse | null> {
  try {
    let start = performance.now();
    trace.step('restorePersistedAuthSessionOnce:read-refresh-token:start');
    const refreshToken = await readPersistedRefreshToken();
    trace.step('restorePersistedAuthSessionOnce:read-refresh-token:done', {
      hasRefreshToken: refreshToken !== null,
      durationMs: since(start),
    });
    if (refreshToken === null) return null;

    start = performance.now();
    trace.step('restorePersistedAuthSessionOnce:auth-refresh:start');
    const response = await authRefresh(refreshToken);
    trace.step('restorePersistedAuthSessionOnce:auth-refresh:done', {
      durationMs: since(start),
      userId: response.user.id,
      email: response.user.email,
    });

    start = performance.now();
    trace.step('restorePersistedAuthSessionOnce:write-stored-auth:start');
    const persisted = await writeStoredAuth(response.tokens);
    trace.step('restorePersistedAuthSessionOnce:write-stored-auth:done', {
      persisted,
      durationMs: since(start),
    });
    if (persisted) return response;

    trace.step('restorePersistedAuthSessionOnce:clear-stored-auth:start');
    await clearStoredAuth();
    trace.step('restorePersistedAuthSessionOnce:clear-stored-auth:done');
    return null;
  } catch (error) {
    trace.warn('restorePersistedAuthSessionOnce:failed', undefined, error);
    return null;
  }
}

/** Restores the stored session with one refresh, shared by every caller of this runtime. */
export function restorePersistedAuthSession(): Promise<AuthResponse | null> {
  const runtime = runtimeKey();
  trace.step('restorePersistedAuthSession:start', { runtime });
  const entry = restoreEntry(runtime);
  if (entry.result) {
    trace.step('restorePersistedAuthSession:cached-result', {
      runtime,
      hasResult: entry.result.value !== null,
    });
    return Promise.resolve(entry.result.value);
  }
  if (entry.inFlight) {
    trace.step('restorePersistedAuthSession:await-existing-promise', { runtime });
    return entry.inFlight;
  }
  const attempt = restorePersistedAuthSessionOnce().then((outcome) => {
    trace.step('restorePersistedAuthSession:resolved', { runtime, restored: outcome !== null });
    entry.result = { value: outcome };
    if (entry.inFlight === attempt) delete entry.inFlight;
    trace.step('restorePersistedAuthSession:cleanup-promise', { runtime });
    return outcome;
  });
  entry.inFlight = attempt;
  return attempt;
}
