import { webCommandFallback, type CommandArgs } from './browserFallback';
import { invokeNative, openWithShell } from './desktop';
import { isDesktopRuntime } from './runtime';

/** The one way to call a command: the native bridge on the desktop, REST in a browser. */
export function invokeCommand<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  if (isDesktopRuntime()) {
    return invokeNative<T>(command, args);
  }
  return webCommandFallback(command, args) as Promise<T>;
}

export const LINK_CANNOT_BE_OPENED = 'This link cannot be opened.';
const EXTERNAL_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

function hasExternalScheme(url: string): boolean {
  try {
    return EXTERNAL_SCHEMES.has(new URL(url).protocol);
  } catch {
    return false;
  }
}

/**
 * Opens a URL outside the program: the system's handler on the desktop, a new
 * tab in a browser. Only web, mail and phone links leave the program, the same
 * in both runtimes; anything else is refused before it reaches an opener.
 */
export async function openExternalUrl(url: string, openWith?: string): Promise<void> {
  if (!hasExternalScheme(url)) throw new Error(LINK_CANNOT_BE_OPENED);
  if (isDesktopRuntime()) {
    await openWithShell(url, openWith);
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
