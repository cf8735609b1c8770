import { invokeNative } from './desktop';
import { isDesktopRuntime, runtimeKey, type RuntimeKey } from './runtime';
import { readStorage, removeStorage, writeStorage } from './storage';

export const BASE_URL_STORAGE_KEY = 'murtavine.baseUrl.v1';
export const DEFAULT_SERVER_ORIGIN = 'http://127.0.0.1:8000';

export const SERVER_URL_MESSAGES = {
  empty: 'Enter your Murtavine URL.',
  invalid: 'Enter a valid Murtavine URL.',
  scheme: 'Murtavine URL must start with http:// or https://.',
  host: 'Murtavine URL must include a host.',
  baseOnly: 'Enter the base URL only, without a path, query, or hash.',
} as const;

let activeServerOrigin = DEFAULT_SERVER_ORIGIN;

type AddressListener = (runtime: RuntimeKey) => void;
const addressListeners = new Set<AddressListener>();

/** Called whenever the stored address is set or cleared: what was learnt of the old server is stale. */
export function onServerAddressChange(listener: AddressListener): () => void {
  addressListeners.add(listener);
  return () => addressListeners.delete(listener);
}

function addressChanged(): void {
  const runtime = runtimeKey();
  for (const listener of addressListeners) listener(runtime);
}

export function serviceApiBase(): string {
  return `${activeServerOrigin.replace(/\/$/, '')}/v1`;
}

/** Checks a typed server address and answers its origin; throws with the user-facing message. */
export function normalizeServerUrl(input: string): string {
  const text = input.trim();
  if (text === '') throw new Error(SERVER_URL_MESSAGES.empty);
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error(SERVER_URL_MESSAGES.invalid);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new Error(SERVER_URL_MESSAGES.scheme);
  if (url.hostname === '') throw new Error(SERVER_URL_MESSAGES.host);
  if (url.pathname !== '/' || url.search !== '' || url.hash !== '') {
    throw new Error(SERVER_URL_MESSAGES.baseOnly);
  }
  // URL drops the scheme's default port and any user name or password.
  return `${url.protocol}//${url.host}`;
}

export function readStoredBaseUrl(): string | null {
  const stored = readStorage(BASE_URL_STORAGE_KEY);
  if (stored === null || stored === '') return null;
  try {
    return normalizeServerUrl(stored);
  } catch {
    clearStoredBaseUrl();
    return null;
  }
}

export function clearStoredBaseUrl(): void {
  removeStorage(BASE_URL_STORAGE_KEY);
  addressChanged();
}

export async function setMurtavineBaseUrl(address: string): Promise<string> {
  const origin = normalizeServerUrl(address);
  if (isDesktopRuntime()) {
    await invokeNative('murtavine_set_base_url', { baseUrl: origin });
  }
  activeServerOrigin = origin;
  writeStorage(BASE_URL_STORAGE_KEY, origin);
  addressChanged();
  return origin;
}

export function resetServerOriginForTests(): void {
  activeServerOrigin = DEFAULT_SERVER_ORIGIN;
}
