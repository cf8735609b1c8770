import type { UpdateStatus } from './autoUpdater';
import './updateBanner.css';

export interface UpdateBannerProps {
  autoUpdate: UpdateStatus;
  autoUpdateError: string;
  onRestartForUpdate: () => void;
}

export function UpdateBanner({ autoUpdate, autoUpdateError, onRestartForUpdate }: UpdateBannerProps) {
  if (autoUpdate.installing) {
    return (
      <div className="update-restart-banner" role="status" aria-live="polite">
        <div className="update-restart-banner__text">
          <strong>Installing update</strong>
          <span>
            Murtavine is installing the latest version. The app may close briefly to finish the update.
          </span>
        </div>
      </div>
    );
  }
  if (autoUpdate.readyForRestart) {
    return (
      <div className="update-restart-banner" role="status" aria-live="polite">
        <div className="update-restart-banner__text">
          <strong>Update ready</strong>
          <span>{autoUpdateError || 'Restart Murtavine to finish installing the latest version.'}</span>
        </div>
        <button type="button" className="update-restart-button" onClick={onRestartForUpdate}>
          Restart to update
        </button>
      </div>
    );
  }
  return null;
}
