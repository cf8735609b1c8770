import { useEffect, useState } from 'react';

import { isDesktopRuntime } from '../platform/runtime';
import { readAppVersion } from './autoUpdater';

/** Shown until the program's version is read, and for good in a browser. */
export const APP_VERSION_PLACEHOLDER = '0.1.0';

/** The settings navigation's version line. */
export function formatVersionLine(appVersion: string): string {
  return `v${appVersion}`;
}

/**
 * The version text for a screen: the placeholder each time `active` turns on,
 * then the program's answer, unless the screen went inactive meanwhile.
 * `desktopOnly` skips the read in a browser (the settings dialog); without it
 * the read fails there and is logged (the administration screen).
 */
export function useAppVersion(active: boolean, { desktopOnly }: { desktopOnly: boolean }): string {
  const [version, setVersion] = useState(APP_VERSION_PLACEHOLDER);

  useEffect(() => {
    if (!active) return;
    setVersion(APP_VERSION_PLACEHOLDER);
    if (desktopOnly && !isDesktopRuntime()) return;
    let current = true;
    readAppVersion().then(
      (text) => {
        if (current) setVersion(text);
      },
      (error: unknown) => {
        console.warn('Failed to read app version.', error);
      },
    );
    return () => {
      current = false;
    };
  }, [active, desktopOnly]);

  return version;
}
