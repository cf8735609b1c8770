// The update flow's view of the native bridge, typed for this folder.
import { appVersion, checkForUpdate, downloadAndInstallUpdate, restartProcess } from '../platform/desktop';

/** What the updater's check answers when an update exists. */
export interface UpdateHandleInfo {
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

/** Null when there is no update. */
export async function checkUpdate(): Promise<UpdateHandleInfo | null> {
  const answer = await checkForUpdate();
  return answer === null || answer === undefined ? null : (answer as UpdateHandleInfo);
}

/** Downloads, verifies and installs what the last check offered. */
export const installUpdate = () => downloadAndInstallUpdate();

export const restartApp = () => restartProcess();

export const nativeAppVersion = () => appVersion();
