// The Apps tab: the inline tabs "Apps" and "MCP", their panels, and the
// GitHub token dialog that the managed apps open.
import type { Notice } from '../components/Dialogs';
import { isDesktopRuntime } from '../platform';
import type { AppsSection, AppsSlice } from './appsSlice';
import { GithubTokenDialog } from './GithubTokenDialog';
import { ManagedAppsPanel } from './ManagedAppsPanel';
import { createMcpSecretRow, removeMcpSecretRow, updateMcpSecretRow } from './mcpForm';
import { McpServersPanel } from './McpServersPanel';
import './appsPanels.css';

const SECTIONS: ReadonlyArray<{ id: AppsSection; label: string }> = [
  { id: 'managed', label: 'Apps' },
  { id: 'mcp', label: 'MCP' },
];

const newRow = () => createMcpSecretRow();

export function AppsSettingsPanel({
  apps,
  notice,
  errorText,
}: {
  apps: AppsSlice;
  notice: Notice | null;
  errorText: string;
}) {
  const desktop = isDesktopRuntime();
  return (
    <section className="settings-panel settings-app-tabs" aria-label="Apps sections">
      <div role="tablist" aria-label="Apps sections" className="apps-section-tabs">
        {SECTIONS.map((section) => {
          const active = apps.appsSection === section.id;
          return (
            <button
              key={section.id}
              type="button"
              role="tab"
              aria-selected={active}
              className={`setting-btn setting-btn-tab${active ? ' active' : ''}`}
              onClick={() => apps.changeAppsSection(section.id)}
            >
              {section.label}
            </button>
          );
        })}
      </div>
      {apps.appsSection === 'managed' ? (
        <ManagedAppsPanel
          notice={notice}
          managedApps={apps.managedApps}
          managedAppsLoading={apps.managedAppsLoading}
          pendingManagedAppKeys={apps.pendingManagedAppKeys}
          isDesktopRuntime={desktop}
          connectManagedApp={(app) => void apps.connectManagedApp(app)}
          reconnectManagedApp={(app) => void apps.reconnectManagedApp(app)}
          disconnectManagedApp={(app) => void apps.disconnectManagedApp(app)}
          onAddMcp={apps.openMcpForm}
        />
      ) : (
        <McpServersPanel
          {...apps}
          notice={notice}
          saveMcpConnection={() => void apps.saveMcpConnection()}
          createMcpSecretRow={newRow}
          updateMcpSecretRow={updateMcpSecretRow}
          removeMcpSecretRow={removeMcpSecretRow}
        />
      )}
      {apps.githubTokenApp && (
        <GithubTokenDialog
          errorText={errorText}
          githubTokenInput={apps.githubTokenInput}
          githubTokenSaving={apps.githubTokenSaving}
          setGithubTokenInput={apps.setGithubTokenInput}
          closeGithubTokenDialog={apps.closeGithubTokenDialog}
          saveGithubToken={() => void apps.saveGithubToken()}
        />
      )}
    </section>
  );
}
