import { useCallback, useEffect, useState } from 'react';

import { getUpdateStatus, restartForUpdate, subscribeUpdateStatus, type UpdateStatus } from './autoUpdater';

export const RESTART_FAILED_TEXT =
  'Murtavine could not restart automatically. Quit and reopen the app to finish updating.';

/** The root layout's update state: the status, the restart error text and the restart action. */
export function useAutoUpdate() {
  const [autoUpdate, setAutoUpdate] = useState<UpdateStatus>(getUpdateStatus);
  const [autoUpdateError, setAutoUpdateError] = useState('');

  useEffect(() => subscribeUpdateStatus(setAutoUpdate), []);

  const onRestartForUpdate = useCallback(() => {
    setAutoUpdateError('');
    restartForUpdate().catch((error: unknown) => {
      console.error('Unable to restart Murtavine after update.', error);
      setAutoUpdateError(RESTART_FAILED_TEXT);
    });
  }, []);

  return { autoUpdate, autoUpdateError, onRestartForUpdate };
}
