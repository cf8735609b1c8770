// The automatic update schedule and its status, held once per page.
import { isDesktopRuntime } from '../platform/runtime';
import { checkUpdate, installUpdate, nativeAppVersion, restartApp } from './desktopUpdater';

export interface UpdateStatus {
  installing: boolean;
  readyForRestart: boolean;
}

export type UpdateStatusListener = (status: UpdateStatus) => void;

export const updateCheckIntervalMs = 600_000;

const IDLE: UpdateStatus = { installing: false, readyForRestart: false };

let updateStatus: UpdateStatus = IDLE;
const listeners = new Set<UpdateStatusListener>();
let checkInProgress = false;
let timer: ReturnType<typeof setInterval> | undefined;

export function getUpdateStatus(): UpdateStatus {
  return updateStatus;
}

export function setUpdateStatus(status: UpdateStatus): void {
  updateStatus = { installing: status.installing, readyForRestart: status.readyForRestart };
  for (const listener of [...listeners]) listener(updateStatus);
}

export function subscribeUpdateStatus(listener: UpdateStatusListener): () => void {
  // A set keeps subscription order; a wrapper lets one function subscribe twice.
  const entry: UpdateStatusListener = (status) => listener(status);
  listeners.add(entry);
  entry(updateStatus);
  return () => {
    listeners.delete(entry);
  };
}

export function isWindowsUserAgent(): boolean {
  return typeof navigator !== 'undefined' && /windows/i.test(navigator.userAgent ?? '');
}

/** One check-and-install pass; never fails. */
export async function runUpdateCheck(): Promise<void> {
  if (!isDesktopRuntime() || updateStatus.installing || updateStatus.readyForRestart || checkInProgress) {
    return;
  }
  checkInProgress = true;
  try {
    const update = await checkUpdate();
    if (!update) return;
    setUpdateStatus({ installing: true, readyForRestart: false });
    await installUpdate();
    // On Windows the installer takes over and the program ends.
    if (isWindowsUserAgent()) return;
    setUpdateStatus({ installing: false, readyForRestart: true });
  } catch (error) {
    setUpdateStatus(IDLE);
    console.warn('Automatic update check failed.', error);
  } finally {
    checkInProgress = false;
  }
}

export async function startAutoUpdater(): Promise<void> {
  if (!isDesktopRuntime()) return;
  if (timer === undefined) {
    timer = setInterval(() => {
      void runUpdateCheck();
    }, updateCheckIntervalMs);
  }
  await runUpdateCheck();
}

/** Failures reach the caller, which words them. */
export function restartForUpdate(): Promise<void> {
  return restartApp();
}

/** The program's version, e.g. "1.7.1"; fails where there is no desktop program. */
export function readAppVersion(): Promise<string> {
  return nativeAppVersion();
}
