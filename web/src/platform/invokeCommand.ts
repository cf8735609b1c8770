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

/** Opens a URL outside the program: the system's handler on the desktop, a new tab in a browser. */
export async function openExternalUrl(url: string, openWith?: string): Promise<void> {
  if (isDesktopRuntime()) {
    await openWithShell(url, openWith);
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
