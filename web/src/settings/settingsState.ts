// What every slice of the settings dialog's state shares: one notice, one
// reset when the access token changes, and the rule every action follows.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Notice } from '../components/Dialogs';
import { formatAppError } from '../platform';

export interface SettingsNotice {
  errorText: string;
  successText: string;
  setErrorText: (text: string) => void;
  setSuccessText: (text: string) => void;
  /** Clears both texts. */
  clear: () => void;
  /** The error when set, else the success, else none. */
  notice: Notice | null;
}

export function useSettingsNotice(): SettingsNotice {
  const [errorText, setErrorText] = useState('');
  const [successText, setSuccessText] = useState('');
  const clear = useCallback(() => {
    setErrorText('');
    setSuccessText('');
  }, []);
  const notice = useMemo<Notice | null>(
    () =>
      errorText !== ''
        ? { kind: 'error', message: errorText }
        : successText !== ''
          ? { kind: 'success', message: successText }
          : null,
    [errorText, successText],
  );
  return { errorText, successText, setErrorText, setSuccessText, clear, notice };
}

/**
 * Runs every slice's reset when the access token changes (and when the dialog
 * opens). Call it before the slices, so that its reset runs before their
 * loaders; the slices hand their resets in through `resets`. The returned
 * test tells work started earlier whether its token and opening still stand:
 * it turns false at the next token change and when the dialog closes.
 */
export function useTokenReset(accessToken: string | null) {
  const generation = useRef(0);
  const open = useRef(false);
  const resetFor = useRef<{ token: string | null } | null>(null);
  const resets = useRef<ReadonlyArray<() => void>>([]);
  useEffect(() => {
    open.current = true;
    // A remount with the same token (React's strict mode) keeps what is loading.
    if (resetFor.current === null || resetFor.current.token !== accessToken) {
      resetFor.current = { token: accessToken };
      generation.current += 1;
      for (const reset of resets.current) reset();
    }
    return () => {
      open.current = false;
    };
  }, [accessToken]);
  const currentTest = useCallback((): StillCurrent => {
    const taken = generation.current;
    return () => open.current && generation.current === taken;
  }, []);
  return { currentTest, resets };
}

export type StillCurrent = () => boolean;

export interface ActionTools {
  notice: SettingsNotice;
  stillCurrent: StillCurrent;
}

/**
 * The rule of every panel action: nothing without a token; both texts cleared
 * at the start; the running flag set for its duration; a failure shown in the
 * shared error text; the success text (when the work answers one) at the end.
 */
export function useSettingsAction(
  accessToken: string | null,
  notice: SettingsNotice,
  currentTest: () => StillCurrent,
) {
  const { clear, setErrorText, setSuccessText } = notice;
  return useCallback(
    async (
      setRunning: (running: boolean) => void,
      work: (accessToken: string, stillCurrent: StillCurrent) => Promise<string | void>,
    ): Promise<void> => {
      if (!accessToken) return;
      const stillCurrent = currentTest();
      clear();
      setRunning(true);
      try {
        const success = await work(accessToken, stillCurrent);
        if (stillCurrent() && typeof success === 'string') setSuccessText(success);
      } catch (failure) {
        if (stillCurrent()) setErrorText(formatAppError(failure));
      } finally {
        if (stillCurrent()) setRunning(false);
      }
    },
    [accessToken, clear, setErrorText, setSuccessText, currentTest],
  );
}

export type SettingsAction = ReturnType<typeof useSettingsAction>;
