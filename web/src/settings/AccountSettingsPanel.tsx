// The Account tab: display name and password.
import { KeyRound } from 'lucide-react';
import type { FormEvent } from 'react';
import { NoticeSlot, type Notice } from '../components/Dialogs';

export interface AccountSettingsPanelProps {
  notice: Notice | null;
  fullName: string;
  currentUserEmail: string;
  isProfileUnchanged: boolean;
  currentPassword: string;
  newPassword: string;
  profileSubmitting: boolean;
  passwordSubmitting: boolean;
  setFullName: (value: string) => void;
  setCurrentPassword: (value: string) => void;
  setNewPassword: (value: string) => void;
  saveProfile: (event?: FormEvent) => void;
  changePassword: (event?: FormEvent) => void;
}

export const MIN_NEW_PASSWORD_LENGTH = 8;

export function AccountSettingsPanel(props: AccountSettingsPanelProps) {
  return (
    <section className="settings-panel account-panel" role="tabpanel" aria-label="Account">
      <div className="account-block">
        <p className="integration-eyebrow">Account</p>
        <h3>User information</h3>
        <p>
          Update the display name shown in Murtavine. Your email is used for sign-in and cannot be changed
          here.
        </p>
        <form className="settings-form" onSubmit={props.saveProfile}>
          <label>
            <span>Name</span>
            <input
              value={props.fullName}
              autoComplete="name"
              maxLength={255}
              onChange={(event) => props.setFullName(event.target.value)}
            />
          </label>
          <label>
            <span>Email</span>
            <input value={props.currentUserEmail} readOnly />
          </label>
          <div className="settings-form-actions">
            <button
              type="submit"
              className="setting-btn setting-btn-primary setting-btn-md"
              disabled={props.profileSubmitting || props.isProfileUnchanged}
            >
              Save Account
            </button>
          </div>
        </form>
      </div>
      <div className="account-block account-password">
        <p className="integration-eyebrow">Password</p>
        <h3>Change password</h3>
        <p>
          Enter your current password and a new password. Accounts without a password yet can leave the
          current password blank.
        </p>
        <form className="settings-form" onSubmit={props.changePassword}>
          <label>
            <span>Current password</span>
            <input
              type="password"
              value={props.currentPassword}
              autoComplete="current-password"
              maxLength={256}
              onChange={(event) => props.setCurrentPassword(event.target.value)}
            />
          </label>
          <label>
            <span>New password</span>
            <input
              type="password"
              value={props.newPassword}
              autoComplete="new-password"
              minLength={MIN_NEW_PASSWORD_LENGTH}
              maxLength={256}
              required
              onChange={(event) => props.setNewPassword(event.target.value)}
            />
          </label>
          <div className="settings-form-actions">
            <button
              type="submit"
              className="setting-btn setting-btn-primary setting-btn-md"
              disabled={props.passwordSubmitting || props.newPassword.length < MIN_NEW_PASSWORD_LENGTH}
            >
              <KeyRound size={15} aria-hidden="true" />
              Update Password
            </button>
          </div>
        </form>
      </div>
      <NoticeSlot notice={props.notice} />
    </section>
  );
}
