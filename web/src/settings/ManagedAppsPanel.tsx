// The Apps tab's managed apps: one card per app the service offers.
import { NoticeSlot, type Notice } from '../components/Dialogs';
import { RefreshIcon, UnplugIcon } from './appsIcons';
import { managedAppLogos } from './managedAppLogos';
import { managedAppActionLabel, managedAppDescriptions, managedAppStatus } from './mcpForm';
import type { ManagedMcpApp } from './mcpTypes';

export interface ManagedAppsPanelProps {
  notice: Notice | null;
  managedApps: ManagedMcpApp[];
  managedAppsLoading: boolean;
  pendingManagedAppKeys: ReadonlySet<string>;
  isDesktopRuntime: boolean;
  connectManagedApp: (app: ManagedMcpApp) => void;
  reconnectManagedApp: (app: ManagedMcpApp) => void;
  disconnectManagedApp: (app: ManagedMcpApp) => void;
  onAddMcp: () => void;
}

function ManagedAppCard({
  app,
  pending,
  ...actions
}: { app: ManagedMcpApp; pending: boolean } & Pick<
  ManagedAppsPanelProps,
  'connectManagedApp' | 'reconnectManagedApp' | 'disconnectManagedApp'
>) {
  const Logo = managedAppLogos.get(app.app_key);
  const status = managedAppStatus(app);
  const connection = app.connection;
  const ready = connection !== null && connection !== undefined && !connection.auth_required;
  const press = () => (connection ? actions.reconnectManagedApp(app) : actions.connectManagedApp(app));
  return (
    <article className="managed-app-card" data-app-key={app.app_key}>
      <div className="managed-app-card-top">
        <span className="managed-app-logo-slot">{Logo && <Logo />}</span>
        <div className="managed-app-actions">
          {ready ? (
            <button
              type="button"
              className="setting-btn setting-btn-outline setting-btn-square"
              aria-label={`Reconnect ${app.label}`}
              title="Reconnect"
              disabled={pending}
              onClick={press}
            >
              <RefreshIcon />
            </button>
          ) : (
            <button
              type="button"
              className="setting-btn setting-btn-secondary setting-btn-sm"
              disabled={pending}
              onClick={press}
            >
              {managedAppActionLabel(app)}
            </button>
          )}
          {connection && (
            <button
              type="button"
              className="setting-btn setting-btn-outline setting-btn-square"
              aria-label={`Disconnect ${app.label}`}
              title="Disconnect"
              disabled={pending}
              onClick={() => actions.disconnectManagedApp(app)}
            >
              <UnplugIcon />
            </button>
          )}
        </div>
      </div>
      <div className="managed-app-title">
        <h4>{app.label}</h4>
        {status && (
          <span className={`managed-app-pill managed-app-pill-${status.tone}`} title={status.tooltip}>
            {status.text}
          </span>
        )}
      </div>
      <p className="managed-app-description">{managedAppDescriptions.get(app.app_key) ?? ''}</p>
    </article>
  );
}

export function ManagedAppsPanel(props: ManagedAppsPanelProps) {
  return (
    <div className="managed-apps-panel">
      <div className="apps-panel-header">
        <div>
          <h3>Managed apps</h3>
          <p>Connect Murtavine-supported apps with managed MCP endpoints.</p>
        </div>
        <button
          type="button"
          className="setting-btn setting-btn-secondary setting-btn-sm"
          onClick={props.onAddMcp}
        >
          + Add MCP
        </button>
      </div>
      {!props.isDesktopRuntime && (
        <p className="integration-note">
          Apps setup is available in the desktop app because OAuth completes locally.
        </p>
      )}
      <div className="managed-app-grid" aria-live="polite">
        {props.managedAppsLoading
          ? 'Loading apps…'
          : props.managedApps.map((app) => (
              <ManagedAppCard
                key={app.app_key}
                app={app}
                pending={props.pendingManagedAppKeys.has(app.app_key)}
                connectManagedApp={props.connectManagedApp}
                reconnectManagedApp={props.reconnectManagedApp}
                disconnectManagedApp={props.disconnectManagedApp}
              />
            ))}
      </div>
      <NoticeSlot notice={props.notice} />
    </div>
  );
}
