// Saves a service file under a given name, sending the user's token only to the service itself.
import { parseHttpError, serviceApiBase } from '../../platform';

const ABSOLUTE = /^https?:\/\//i;

export function resolveDownloadUrl(url: string, apiBase: string = serviceApiBase()): string {
  return ABSOLUTE.test(url) ? url : `${apiBase}${url}`;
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

export async function downloadAuthenticatedFile(
  accessToken: string,
  url: string,
  filename: string,
): Promise<void> {
  const target = resolveDownloadUrl(url);
  const headers: Record<string, string> = {};
  if (isBelowServiceBase(target)) headers.Authorization = `Bearer ${accessToken}`;
  const response = await fetch(target, { method: 'GET', headers });
  if (!response.ok) throw parseHttpError(await response.text(), response.status);
  const blob = await response.blob();
  const objectUrl = URL.createObjectURL(blob);
  try {
    const link = document.createElement('a');
    link.href = objectUrl;
    link.download = filename;
    link.rel = 'noopener';
    link.hidden = true;
    document.body.appendChild(link);
    try {
      link.click();
    } finally {
      link.remove();
    }
  } finally {
    // The browser has taken the blob by now; a later revoke would only hold memory.
    setTimeout(() => URL.revokeObjectURL(objectUrl), 0);
  }
}
