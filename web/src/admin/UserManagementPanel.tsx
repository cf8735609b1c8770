// Users and invitations of the workspace.
import { memo, startTransition, useEffect, useMemo, useState, type FormEvent } from 'react';
import { ChevronDown } from 'lucide-react';
import { NoticeSlot, type Notice } from '../components/Dialogs';
import {
  displayName,
  isManageable,
  localDate,
  OWN_ROLE_TOOLTIP,
  roleOptions,
  visibleUsers,
} from './adminModel';
import type { AdminInvite, AdminUser, UserManagementTab } from './types';

export interface UserManagementPanelProps {
  notice: Notice | null;
  activeTab: UserManagementTab;
  /** Every user loaded; deactivated ones are listed only with `showDeactivatedUsers`. */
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

/** Rows drawn at once when the list arrives; the rest follow in a later, interruptible render. */
export const FIRST_ROWS = 60;

/** The first rows now, all of them right after: a long list paints its first screen sooner. */
function useRowLimit(total: number): number {
  const [limit, setLimit] = useState(FIRST_ROWS);
  useEffect(() => {
    if (limit >= total) return;
    const timer = setTimeout(() => startTransition(() => setLimit(total)), 0);
    return () => clearTimeout(timer);
  }, [limit, total]);
  return limit;
}

const TABS: Array<{ id: UserManagementTab; label: string }> = [
  { id: 'users', label: 'Users' },
  { id: 'invites', label: 'Invites' },
];

const UserRow = memo(function UserRow({
  user,
  listed,
  manageable,
  own,
  submitting,
  onChangeRole,
  onDeactivateUser,
  onDeleteUser,
  onSendPasswordReset,
}: {
  user: AdminUser;
  listed: boolean;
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
    <div role="row" className="admin-table-row" hidden={!listed}>
      <div role="cell">
        <strong>{name}</strong>
        <div className="admin-user-email">{user.email}</div>
      </div>
      <div role="cell">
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
      </div>
      <div role="cell">{localDate(user.joined_at)}</div>
      <div role="cell">{user.last_active_at ? localDate(user.last_active_at, true) : 'Never'}</div>
      <div role="cell">{user.invited_by ?? 'Manual'}</div>
      <div role="cell">{user.is_active ? 'Active' : 'Removed'}</div>
      <div role="cell">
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
      </div>
    </div>
  );
});

export function UserManagementPanel(props: UserManagementPanelProps) {
  const { activeTab, users, invites, loading, submitting, currentUserId, showDeactivatedUsers } = props;
  // "Show deactivated" hides rows rather than dropping them, so switching it
  // redraws no row.
  const rowLimit = useRowLimit(users.length);
  const listedCount = useMemo(
    () => visibleUsers(users, showDeactivatedUsers).length,
    [users, showDeactivatedUsers],
  );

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
          {/* Rows off screen skip layout and paint (content-visibility), which a
              table's rows cannot: the users list runs to thousands. */}
          <div className="admin-table admin-users-table" role="table" aria-label="Users">
            <div role="rowgroup" className="admin-table-head">
              <div role="row" className="admin-table-row">
                {['User', 'Role', 'Joined', 'Last active', 'Invited by', 'State', 'Actions'].map((title) => (
                  <div role="columnheader" key={title}>
                    {title}
                  </div>
                ))}
              </div>
            </div>
            <div role="rowgroup" className="admin-table-body">
              {listedCount === 0 && (
                <div role="row" className="admin-table-row">
                  <div role="cell" aria-colspan={7} className="admin-table-wide-cell">
                    {loading ? 'Loading users…' : 'No users found.'}
                  </div>
                </div>
              )}
              {users.slice(0, rowLimit).map((user) => (
                <UserRow
                  key={user.id}
                  user={user}
                  listed={showDeactivatedUsers || user.is_active}
                  manageable={isManageable(user, currentUserId)}
                  own={user.id === currentUserId}
                  submitting={submitting}
                  onChangeRole={props.onChangeRole}
                  onDeactivateUser={props.onDeactivateUser}
                  onDeleteUser={props.onDeleteUser}
                  onSendPasswordReset={props.onSendPasswordReset}
                />
              ))}
            </div>
          </div>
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
            <table className="admin-table admin-invites-table">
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
