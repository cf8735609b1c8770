// Users and invitations of the workspace.
import type { FormEvent } from 'react';
import { ChevronDown } from 'lucide-react';
import { NoticeSlot, type Notice } from '../components/Dialogs';
import { displayName, isManageable, localDate, OWN_ROLE_TOOLTIP, roleOptions } from './adminModel';
import type { AdminInvite, AdminUser, UserManagementTab } from './types';

export interface UserManagementPanelProps {
  notice: Notice | null;
  activeTab: UserManagementTab;
  users: AdminUser[];
  invites: AdminInvite[];
  inviteEmail: string;
  currentUserId: string | null;
  loading: boolean;
  showDeactivatedUsers: boolean;
  submitting: boolean;
  setActiveTab: (tab: UserManagementTab) => void;
  setInviteEmail: (value: string) => void;
  setShowDeactivatedUsers: (value: boolean) => void;
  onCreateInvite: () => void;
  onRevokeInvite: (invite: AdminInvite) => void;
  onChangeRole: (user: AdminUser, role: string) => void;
  onDeactivateUser: (user: AdminUser) => void;
  onDeleteUser: (user: AdminUser) => void;
  onSendPasswordReset: (user: AdminUser) => void;
}

const TABS: Array<{ id: UserManagementTab; label: string }> = [
  { id: 'users', label: 'Users' },
  { id: 'invites', label: 'Invites' },
];

function UserRow({
  user,
  manageable,
  own,
  submitting,
  onChangeRole,
  onDeactivateUser,
  onDeleteUser,
  onSendPasswordReset,
}: {
  user: AdminUser;
  manageable: boolean;
  own: boolean;
  submitting: boolean;
  onChangeRole: (user: AdminUser, role: string) => void;
  onDeactivateUser: (user: AdminUser) => void;
  onDeleteUser: (user: AdminUser) => void;
  onSendPasswordReset: (user: AdminUser) => void;
}) {
  const name = displayName(user);
  const locked = !manageable || submitting;
  const selectId = `admin-role-${user.id}`;
  return (
    <tr>
      <td>
        <strong>{name}</strong>
        <div className="admin-user-email">{user.email}</div>
      </td>
      <td>
        <label className="visually-hidden" htmlFor={selectId}>
          {`Role for ${name}`}
        </label>
        <span className="admin-role-field">
          <select
            id={selectId}
            className="admin-role-select"
            value={user.role}
            disabled={locked}
            title={own ? OWN_ROLE_TOOLTIP : undefined}
            onChange={(event) => onChangeRole(user, event.target.value)}
          >
            {roleOptions(user.role).map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
          <ChevronDown size={14} aria-hidden="true" className="admin-role-chevron" />
        </span>
      </td>
      <td>{localDate(user.joined_at)}</td>
      <td>{user.last_active_at ? localDate(user.last_active_at, true) : 'Never'}</td>
      <td>{user.invited_by ?? 'Manual'}</td>
      <td>{user.is_active ? 'Active' : 'Removed'}</td>
      <td>
        <div className="admin-actions-cell">
          <button
            type="button"
            className="setting-btn setting-btn-outline setting-btn-xs"
            disabled={locked || !user.is_active}
            onClick={() => onSendPasswordReset(user)}
          >
            Reset password
          </button>
          {user.is_active ? (
            <button
              type="button"
              className="setting-btn setting-btn-outline setting-btn-xs"
              disabled={locked}
              onClick={() => onDeactivateUser(user)}
            >
              Deactivate
            </button>
          ) : (
            <button
              type="button"
              className="setting-btn setting-btn-outline setting-btn-xs"
              disabled={locked}
              onClick={() => onDeleteUser(user)}
            >
              Delete
            </button>
          )}
        </div>
      </td>
    </tr>
  );
}

export function UserManagementPanel(props: UserManagementPanelProps) {
  const { activeTab, users, invites, loading, submitting, currentUserId } = props;

  const submitInvite = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    props.onCreateInvite();
  };

  return (
    <section className="settings-panel admin-panel" aria-label="User management">
      <header className="chat-settings-header">
        <span className="admin-eyebrow">Admin</span>
        <h3>User management</h3>
        <p>Manage workspace access, roles, invites, and password reset emails.</p>
      </header>

      <div className="admin-user-tabs">
        <div role="tablist" aria-label="User management tabs">
          {TABS.map((tab) => (
            <button
              key={tab.id}
              type="button"
              role="tab"
              aria-selected={activeTab === tab.id}
              className={`setting-btn setting-btn-tab${activeTab === tab.id ? ' active' : ''}`}
              onClick={() => props.setActiveTab(tab.id)}
            >
              {tab.label}
            </button>
          ))}
        </div>
        {activeTab === 'users' && (
          <label className="admin-show-deactivated-toggle">
            <input
              type="checkbox"
              checked={props.showDeactivatedUsers}
              onChange={(event) => props.setShowDeactivatedUsers(event.target.checked)}
            />
            Show deactivated
          </label>
        )}
      </div>

      {activeTab === 'users' ? (
        <div className="admin-table-shell">
          <table className="admin-table">
            <thead>
              <tr>
                <th>User</th>
                <th>Role</th>
                <th>Joined</th>
                <th>Last active</th>
                <th>Invited by</th>
                <th>State</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {users.length === 0 ? (
                <tr>
                  <td colSpan={7}>{loading ? 'Loading users…' : 'No users found.'}</td>
                </tr>
              ) : (
                users.map((user) => (
                  <UserRow
                    key={user.id}
                    user={user}
                    manageable={isManageable(user, currentUserId)}
                    own={user.id === currentUserId}
                    submitting={submitting}
                    onChangeRole={props.onChangeRole}
                    onDeactivateUser={props.onDeactivateUser}
                    onDeleteUser={props.onDeleteUser}
                    onSendPasswordReset={props.onSendPasswordReset}
                  />
                ))
              )}
            </tbody>
          </table>
        </div>
      ) : (
        <>
          <form className="settings-form admin-invite-form" onSubmit={submitInvite}>
            <label htmlFor="admin-invite-email">Invite email</label>
            <input
              id="admin-invite-email"
              type="email"
              autoComplete="email"
              placeholder="colleague@company.com"
              value={props.inviteEmail}
              disabled={submitting}
              onChange={(event) => props.setInviteEmail(event.target.value)}
            />
            <button
              type="submit"
              className="setting-btn setting-btn-primary setting-btn-sm"
              disabled={submitting || props.inviteEmail.trim() === ''}
            >
              Create invite
            </button>
          </form>
          <div className="admin-table-shell">
            <table className="admin-table">
              <thead>
                <tr>
                  <th>Email</th>
                  <th>Invite key</th>
                  <th>Status</th>
                  <th>Expires</th>
                  <th>Created by</th>
                  <th>Actions</th>
                </tr>
              </thead>
              <tbody>
                {invites.length === 0 ? (
                  <tr>
                    <td colSpan={6}>{loading ? 'Loading invites…' : 'No invites yet.'}</td>
                  </tr>
                ) : (
                  invites.map((invite) => (
                    <tr key={invite.id}>
                      <td>{invite.invited_email}</td>
                      <td>
                        <code>{invite.invite_key}</code>
                      </td>
                      <td>{invite.status}</td>
                      <td>{localDate(invite.expires_at)}</td>
                      <td>{invite.created_by}</td>
                      <td>
                        <div className="admin-actions-cell">
                          <button
                            type="button"
                            className="setting-btn setting-btn-outline setting-btn-xs"
                            disabled={submitting || invite.status !== 'pending'}
                            onClick={() => props.onRevokeInvite(invite)}
                          >
                            Revoke
                          </button>
                        </div>
                      </td>
                    </tr>
                  ))
                )}
              </tbody>
            </table>
          </div>
        </>
      )}

      <NoticeSlot notice={props.notice} />
    </section>
  );
}
