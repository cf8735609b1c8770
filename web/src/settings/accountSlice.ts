// The account panel's part of the settings dialog: the name and password forms.
import { useCallback, useEffect, useState, type FormEvent } from 'react';
import { authChangePassword, authUpdateCurrentUser, type CurrentUser } from '../auth';
import { displayNameDefault } from './displayName';
import type { SettingsAction } from './settingsState';

export function useAccountSlice({
  currentUser,
  updateCurrentUser,
  runAction,
}: {
  currentUser: CurrentUser | null;
  updateCurrentUser: (user: CurrentUser | null) => void;
  runAction: SettingsAction;
}) {
  const email = currentUser?.email ?? '';
  const storedName = currentUser?.full_name ?? null;
  const [fullName, setFullName] = useState(() => displayNameDefault(currentUser));
  const [currentPassword, setCurrentPassword] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [profileSubmitting, setProfileSubmitting] = useState(false);
  const [passwordSubmitting, setPasswordSubmitting] = useState(false);

  // The field follows the user record: a saved name, or one the service changed.
  useEffect(() => {
    setFullName(displayNameDefault({ email, full_name: storedName }));
  }, [email, storedName]);

  const reset = useCallback(() => {
    setProfileSubmitting(false);
    setPasswordSubmitting(false);
  }, []);

  const saveProfile = useCallback(
    (event?: FormEvent) => {
      event?.preventDefault();
      const trimmed = fullName.trim();
      return runAction(setProfileSubmitting, async (token, stillCurrent) => {
        const user = await authUpdateCurrentUser(token, trimmed === '' ? null : trimmed);
        // The service has the new name whether or not the dialog is still open:
        // the session follows it; only the dialog's own field and notice wait.
        updateCurrentUser(user);
        if (!stillCurrent()) return;
        setFullName(user?.full_name ?? '');
        return 'Account updated.';
      });
    },
    [fullName, runAction, updateCurrentUser],
  );

  // Passwords go as typed: blanks may belong to them.
  const changePassword = useCallback(
    (event?: FormEvent) => {
      event?.preventDefault();
      return runAction(setPasswordSubmitting, async (token, stillCurrent) => {
        await authChangePassword(token, currentPassword, newPassword);
        if (!stillCurrent()) return;
        setCurrentPassword('');
        setNewPassword('');
        return 'Password updated.';
      });
    },
    [currentPassword, newPassword, runAction],
  );

  return {
    reset,
    fullName,
    setFullName,
    currentUserEmail: email,
    isProfileUnchanged: fullName.trim() === (storedName ?? '').trim(),
    currentPassword,
    setCurrentPassword,
    newPassword,
    setNewPassword,
    profileSubmitting,
    passwordSubmitting,
    saveProfile,
    changePassword,
  };
}

export type AccountSlice = ReturnType<typeof useAccountSlice>;
