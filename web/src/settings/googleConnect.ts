// Starting a Google connection in either runtime, and the browser runtime's
// return through the callback page.
import { isDesktopRuntime, requestServiceJson } from '../platform';
import { googleDesktopConnect, microsoftDesktopConnect } from './integrationCommands';
import type { MicrosoftIntegrationStatus } from './integrationTypes';

export const GOOGLE_CALLBACK_PATH = '/oauth/google/callback';
export const GOOGLE_STATUS_POLL_INTERVAL_MS = 1500;
export const GOOGLE_STATUS_POLL_LIMIT = 40;
export const INVALID_GOOGLE_URL = 'Murtavine returned an invalid Google authorization URL.';
export const OUTLOOK_DESKTOP_ONLY =
  'Outlook connection through the desktop sign-in is only available in the desktop app.';

/** The connection this tab started: the callback page exchanges nothing else. */
export const GOOGLE_CONNECT_RECORD_KEY = 'murtavine.googleConnect.v1';

interface GoogleConnectRecord {
  state: string | null;
}

function sessionStore(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.sessionStorage;
  } catch {
    return null;
  }
}

function writeConnectRecord(record: GoogleConnectRecord): void {
  try {
    sessionStore()?.setItem(GOOGLE_CONNECT_RECORD_KEY, JSON.stringify(record));
  } catch (error) {
    console.warn('Unable to remember the Google connection.', error);
  }
}

/** Reads and forgets the record, so one record serves one exchange. */
export function takeGoogleConnectRecord(): GoogleConnectRecord | null {
  const store = sessionStore();
  if (!store) return null;
  let text: string | null;
  try {
    text = store.getItem(GOOGLE_CONNECT_RECORD_KEY);
    store.removeItem(GOOGLE_CONNECT_RECORD_KEY);
  } catch {
    return null;
  }
  if (text === null) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed === null || typeof parsed !== 'object') return null;
    const state = (parsed as { state?: unknown }).state;
    return { state: typeof state === 'string' ? state : null };
  } catch {
    return null;
  }
}

export function googleCallbackRedirectUri(): string {
  return `${window.location.origin}${GOOGLE_CALLBACK_PATH}`;
}

/** The page leaves for the address; tests replace it. */
export const pageNavigation = {
  assign: (url: string) => window.location.assign(url),
};

// A javascript: or data: address would run in the origin that holds the session.
function authorizationUrl(answer: unknown): URL {
  const text = answer !== null && typeof answer === 'object' ? (answer as { url?: unknown }).url : undefined;
  if (typeof text !== 'string') throw new Error(INVALID_GOOGLE_URL);
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error(INVALID_GOOGLE_URL);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new Error(INVALID_GOOGLE_URL);
  return url;
}

export async function connectGoogleIntegration(accessToken: string): Promise<void> {
  if (isDesktopRuntime()) {
    await googleDesktopConnect(accessToken);
    return;
  }
  const answer = await requestServiceJson('/integrations/google/url', {
    method: 'POST',
    bearerToken: accessToken,
    body: JSON.stringify({ runtime: 'web', redirect_uri: googleCallbackRedirectUri() }),
  });
  const url = authorizationUrl(answer);
  writeConnectRecord({ state: url.searchParams.get('state') });
  pageNavigation.assign(url.href);
}

export async function exchangeGoogleCallback(
  accessToken: string,
  code: string,
  state: string,
): Promise<unknown> {
  return requestServiceJson('/integrations/google/exchange', {
    method: 'POST',
    bearerToken: accessToken,
    body: JSON.stringify({ runtime: 'web', code, state, redirect_uri: googleCallbackRedirectUri() }),
  });
}

export async function connectMicrosoftDesktop(accessToken: string): Promise<MicrosoftIntegrationStatus> {
  if (!isDesktopRuntime()) throw new Error(OUTLOOK_DESKTOP_ONLY);
  return microsoftDesktopConnect(accessToken);
}
