// The administration screen "Workspace Controls" at "/admin".
import { useNavigate, useOutletContext } from 'react-router-dom';
import type { CurrentUser } from '../auth';
import { CloseIcon } from '../components/Icons';
import { SettingsNavigation, type SettingsNavigationGroup } from '../settings';
import { useAppVersion } from '../updates';
import { ADMIN_CONTEXT_MISSING } from './adminModel';
import { EmailSetupPanel } from './EmailSetupPanel';
import type { AdminSection } from './types';
import { useAdminSettings } from './useAdminSettings';
import { UserManagementPanel } from './UserManagementPanel';
import './admin.css';

/** What the screen reads of the signed-in window's route record. */
export interface AdminRouteContext {
  accessToken: string | null;
  currentUser: CurrentUser | null;
}

export const ADMIN_GROUPS: SettingsNavigationGroup<AdminSection>[] = [
  {
    label: 'Admin',
    items: [
      { id: 'users', label: 'User Management', caption: 'Users and invites' },
      { id: 'email-setup', label: 'Email Setup', caption: 'Workspace mail' },
    ],
  },
];

export function AdminSettings() {
  const context = useOutletContext<AdminRouteContext | undefined>();
  if (!context) throw new Error(ADMIN_CONTEXT_MISSING);
  return <AdminScreen context={context} />;
}

function AdminScreen({ context }: { context: AdminRouteContext }) {
  const navigate = useNavigate();
  const admin = useAdminSettings({ accessToken: context.accessToken, currentUser: context.currentUser });
  // The version is asked for only when the screen is shown at all.
  const appVersion = useAppVersion(admin.isAdmin, { desktopOnly: false });
  if (!admin.isAdmin) return null;

  return (
    <div className="settings-page admin-settings-page" role="region" aria-label="Admin settings">
      <header className="admin-settings-page-header">
        <h2>Workspace Controls</h2>
        <button
          type="button"
          className="setting-btn setting-btn-outline setting-btn-square"
          aria-label="Close admin settings"
          onClick={() => navigate('/chat')}
        >
          <CloseIcon />
        </button>
      </header>
      <div className="settings-layout admin-settings-layout">
        <SettingsNavigation<AdminSection>
          activeTab={admin.section}
          onSelect={admin.changeSection}
          appVersion={appVersion}
          groups={ADMIN_GROUPS}
        />
        <div className="settings-content" id="settings-tab-panel">
          {admin.section === 'users' ? (
            <UserManagementPanel
              notice={admin.notice}
              activeTab={admin.activeTab}
              users={admin.users}
              invites={admin.invites}
              inviteEmail={admin.inviteEmail}
              currentUserId={context.currentUser?.id ?? null}
              loading={admin.loading}
              showDeactivatedUsers={admin.showDeactivatedUsers}
              submitting={admin.submitting}
              setActiveTab={admin.setActiveTab}
              setInviteEmail={admin.setInviteEmail}
              setShowDeactivatedUsers={admin.setShowDeactivatedUsers}
              onCreateInvite={admin.onCreateInvite}
              onRevokeInvite={admin.onRevokeInvite}
              onChangeRole={admin.onChangeRole}
              onDeactivateUser={admin.onDeactivateUser}
              onDeleteUser={admin.onDeleteUser}
              onSendPasswordReset={admin.onSendPasswordReset}
            />
          ) : (
            <EmailSetupPanel
              notice={admin.notice}
              emailSetup={admin.emailSetup}
              provider={admin.provider}
              senderName={admin.senderName}
              fromAddress={admin.fromAddress}
              apiKey={admin.apiKey}
              loading={admin.loading}
              submitting={admin.submitting}
              setProvider={admin.setProvider}
              setSenderName={admin.setSenderName}
              setFromAddress={admin.setFromAddress}
              setApiKey={admin.setApiKey}
              onSave={admin.onSaveEmailSetup}
              onVerify={admin.onVerifyEmailSetup}
            />
          )}
        </div>
      </div>
    </div>
  );
}
