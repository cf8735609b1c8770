// Files the service keeps behind the user's login (generated PDFs, knowledge
// file assets), fetched with the bearer token and handed to a download.
import { parseHttpError } from './httpService';
import { serviceApiBase } from './serverAddress';
import { visibleName } from './visibleText';

/** What one file name may take on Linux file systems, in bytes of UTF-8. */
const MAX_FILE_NAME_BYTES = 255;
/** A longer "extension" is part of the name, cut with it. */
const MAX_EXTENSION_BYTES = 32;

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

/**
 * The name a download is saved under: its controls shown as visible marks, and cut to what a
 * file system takes, keeping the extension and whole characters. The webview saves nothing,
 * and says nothing, under a name the file system refuses.
 */
export function downloadFileName(name: string): string {
  const shown = visibleName(name);
  if (utf8Length(shown) <= MAX_FILE_NAME_BYTES) return shown;
  const dot = shown.lastIndexOf('.');
  const extension = dot > 0 && utf8Length(shown.slice(dot)) <= MAX_EXTENSION_BYTES ? shown.slice(dot) : '';
  let budget = MAX_FILE_NAME_BYTES - utf8Length(extension);
  let stem = '';
  for (const character of extension === '' ? shown : shown.slice(0, dot)) {
    budget -= utf8Length(character);
    if (budget < 0) break;
    stem += character;
  }
  return `${stem}${extension}`;
}

/**
 * An http(s) address is kept; a protocol-relative one names its own host and takes the
 * base's scheme; anything else is a path below the service's API base.
 */
export function resolveDownloadUrl(url: string, apiBase: string = serviceApiBase()): string {
  if (/^https?:\/\//i.test(url) || url.startsWith('//')) {
    try {
      return new URL(url, apiBase).href;
    } catch {
      return url;
    }
  }
  return url.startsWith('/') ? `${apiBase}${url}` : `${apiBase}/${url}`;
}

/**
 * Whether a URL lies below the service's API base: same scheme, host and port, and the
 * base path itself or below it. Parsed, never compared as text: "/v1x" and
 * "127.0.0.1.evil.test" must not pass.
 */
export function isBelowServiceBase(url: string, apiBase: string = serviceApiBase()): boolean {
  let target: URL;
  let base: URL;
  try {
    target = new URL(url);
    base = new URL(apiBase);
  } catch {
    return false;
  }
  if (target.protocol !== base.protocol || target.host !== base.host) return false;
  const basePath = base.pathname.replace(/\/+$/, '');
  return target.pathname === basePath || target.pathname.startsWith(`${basePath}/`);
}

/** Fetches a service file; the token goes only to addresses below the service's API base. */
export async function fetchAuthenticatedBlob(
  accessToken: string,
  url: string,
): Promise<{ blob: Blob; contentType: string }> {
  const href = resolveDownloadUrl(url);
  const headers: Record<string, string> = {};
  if (accessToken !== '' && isBelowServiceBase(href)) headers.Authorization = `Bearer ${accessToken}`;
  const response = await fetch(href, { method: 'GET', headers });
  if (!response.ok) throw parseHttpError(await response.text(), response.status);
  return { blob: await response.blob(), contentType: response.headers.get('Content-Type') ?? '' };
}

/** Fetches a file with the user's credentials and saves it under the given name. */
export async function downloadAuthenticatedFile(
  accessToken: string,
  url: string,
  fileName: string,
): Promise<void> {
  const { blob } = await fetchAuthenticatedBlob(accessToken, url);
  downloadBlob(blob, fileName);
}

/** Hands a blob to the browser's download under a name. */
export function downloadBlob(blob: Blob, fileName: string): void {
  const objectUrl = URL.createObjectURL(blob);
  try {
    const link = document.createElement('a');
    link.href = objectUrl;
    link.download = downloadFileName(fileName);
    link.rel = 'noopener';
    link.hidden = true;
    document.body.appendChild(link);
    try {
      link.click();
    } finally {
      link.remove();
    }
  } finally {
    // The download has taken the blob by the next task; revoking at once can cancel it.
    setTimeout(() => URL.revokeObjectURL(objectUrl), 0);
  }
}
