// The dialogs of the signed-in window: the settings dialog, then the login dialog.
import type { RouteContext } from './routeContext';
import { LoginModal, type FormSession } from '../auth';
import { SettingsDialog, type SettingsTabId } from '../settings';

export function ModalHost({
  settingsShown,
  settingsFirstTab,
  onCloseSettings,
  routeContext,
  formSession,
  busy,
}: {
  settingsShown: boolean;
  settingsFirstTab: SettingsTabId;
  onCloseSettings: () => void;
  routeContext: RouteContext;
  formSession: FormSession;
  busy: boolean;
}) {
  return (
    <>
      {settingsShown && (
        <SettingsDialog firstTab={settingsFirstTab} onClose={onCloseSettings} context={routeContext} />
      )}
      <LoginModal session={formSession} busy={busy} />
    </>
  );
}
