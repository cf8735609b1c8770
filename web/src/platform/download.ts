// Files the service keeps behind the user's login (generated PDFs, knowledge
// file assets), fetched with the bearer token and handed to a download.
import { parseHttpError } from './httpService';
import { serviceApiBase } from './serverAddress';

/** A path below the service, or an address on the service's own origin; the token goes nowhere else. */
function resolveServiceUrl(url: string): { href: string; sameService: boolean } {
  const base = serviceApiBase();
  if (url.startsWith('/') && !url.startsWith('//')) return { href: `${base}${url}`, sameService: true };
  const target = new URL(url, base);
  return { href: target.href, sameService: target.origin === new URL(base).origin };
}

export async function fetchAuthenticatedBlob(
  accessToken: string,
  url: string,
): Promise<{ blob: Blob; contentType: string }> {
  const { href, sameService } = resolveServiceUrl(url);
  const headers: Record<string, string> = {};
  if (sameService && accessToken !== '') headers.Authorization = `Bearer ${accessToken}`;
  const response = await fetch(href, { headers });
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
  const link = document.createElement('a');
  link.href = objectUrl;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    URL.revokeObjectURL(objectUrl);
  }
}
