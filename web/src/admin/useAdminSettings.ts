// State, loads and actions of the administration screen.
import { useCallback, useEffect, useRef, useState } from 'react';
import { formatAppError } from '../platform';
import { adminCommands, type AdminCommands } from './commands';
import {
  adminNotice,
  DEFAULT_PROVIDER,
  isAdministrator,
  normalizeEmailSetup,
  normalizeInviteEmail,
  replaceById,
} from './adminModel';
import type { AdminInvite, AdminSection, AdminUser, UserManagementTab, WorkspaceEmailSetup } from './types';

export interface AdminSettingsInput {
  accessToken: string | null;
  currentUser: { id: string; role: string } | null;
  commands?: AdminCommands;
}

export function useAdminSettings({ accessToken, currentUser, commands = adminCommands }: AdminSettingsInput) {
  const isAdmin = isAdministrator(currentUser?.role);
  const [section, setSection] = useState<AdminSection>('users');
  const [activeTab, setActiveTab] = useState<UserManagementTab>('users');
  const [users, setUsers] = useState<AdminUser[]>([]);
  const [invites, setInvites] = useState<AdminInvite[]>([]);
  const [showDeactivatedUsers, setShowDeactivatedUsers] = useState(false);
  const [inviteEmail, setInviteEmail] = useState('');
  const [emailSetup, setEmailSetup] = useState<WorkspaceEmailSetup | null>(null);
  const [provider, setProvider] = useState(DEFAULT_PROVIDER);
  const [senderName, setSenderName] = useState('');
  const [fromAddress, setFromAddress] = useState('');
  const [apiKey, setApiKey] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const [errorText, setErrorText] = useState('');
  const [successText, setSuccessText] = useState('');
  // Two loads may overlap (the screen opened on Email Setup): the flag stays
  // on until the last of them ends, so the first to finish cannot clear it.
  const [runningLoads, setRunningLoads] = useState(0);

  const usersLoaded = useRef(false);
  const usersLoading = useRef(false);
  const setupLoaded = useRef(false);
  const setupLoading = useRef(false);

  const loadUsers = useCallback(
    async (token: string) => {
      usersLoading.current = true;
      setRunningLoads((n) => n + 1);
      setErrorText('');
      try {
        // The first failure wins; the other answer is dropped with it.
        const [nextUsers, nextInvites] = await Promise.all([
          commands.listUsers(token),
          commands.listInvites(token),
        ]);
        setUsers(nextUsers);
        setInvites(nextInvites);
        usersLoaded.current = true;
      } catch (failure) {
        setErrorText(formatAppError(failure));
      } finally {
        usersLoading.current = false;
        setRunningLoads((n) => n - 1);
      }
    },
    [commands],
  );

  const loadEmailSetup = useCallback(
    async (token: string) => {
      setupLoading.current = true;
      setRunningLoads((n) => n + 1);
      setErrorText('');
      try {
        const setup = await commands.getEmailSetup(token);
        setEmailSetup(setup);
        setupLoaded.current = true;
        if (setup.provider === DEFAULT_PROVIDER) setProvider(DEFAULT_PROVIDER);
        setSenderName(setup.sender_name ?? '');
        setFromAddress(setup.from_address ?? '');
      } catch (failure) {
        setErrorText(formatAppError(failure));
      } finally {
        setupLoading.current = false;
        setRunningLoads((n) => n - 1);
      }
    },
    [commands],
  );

  // A failed load leaves its mark unset and is tried again at the next visit
  // to a section, never on its own.
  useEffect(() => {
    if (!accessToken || !isAdmin) return;
    if (!usersLoaded.current && !usersLoading.current) void loadUsers(accessToken);
    if (section === 'email-setup' && !setupLoaded.current && !setupLoading.current) {
      void loadEmailSetup(accessToken);
    }
  }, [accessToken, isAdmin, section, loadUsers, loadEmailSetup]);

  const clearNotices = () => {
    setErrorText('');
    setSuccessText('');
  };

  /** Every action: token needed, notices cleared, `submitting` for its length, failures as the error. */
  const act = useCallback(
    async (work: (token: string) => Promise<string>) => {
      if (!accessToken) return;
      setSubmitting(true);
      setErrorText('');
      setSuccessText('');
      try {
        setSuccessText(await work(accessToken));
      } catch (failure) {
        setErrorText(formatAppError(failure));
      } finally {
        setSubmitting(false);
      }
    },
    [accessToken],
  );

  // The row actions keep their identity, so a long table redraws only the rows that changed.
  const onChangeRole = useCallback(
    (user: AdminUser, role: string) => {
      if (role === user.role) return;
      void act(async (token) => {
        const updated = await commands.updateRole(token, user.id, role);
        setUsers((list) => replaceById(list, updated));
        return 'User role updated.';
      });
    },
    [act, commands],
  );

  const onDeactivateUser = useCallback(
    (user: AdminUser) =>
      void act(async (token) => {
        const updated = await commands.deactivate(token, user.id);
        setUsers((list) => replaceById(list, updated));
        return 'User deactivated.';
      }),
    [act, commands],
  );

  const onDeleteUser = useCallback(
    (user: AdminUser) => {
      if (user.is_active) return;
      void act(async (token) => {
        await commands.deleteUser(token, user.id);
        setUsers((list) => list.filter((item) => item.id !== user.id));
        return 'User deleted.';
      });
    },
    [act, commands],
  );

  const onSendPasswordReset = useCallback(
    (user: AdminUser) =>
      void act(async (token) => {
        await commands.sendPasswordReset(token, user.id);
        return `Password reset email sent to ${user.email}.`;
      }),
    [act, commands],
  );

  const onCreateInvite = () =>
    void act(async (token) => {
      const invite = await commands.createInvite(token, normalizeInviteEmail(inviteEmail));
      setInviteEmail('');
      setInvites((list) => [invite, ...list]);
      setActiveTab('invites');
      return `Invite created. Share code ${invite.invite_key} manually.`;
    });

  const onRevokeInvite = (invite: AdminInvite) =>
    void act(async (token) => {
      const revoked = await commands.revokeInvite(token, invite.id);
      setInvites((list) => replaceById(list, revoked));
      return 'Invite revoked.';
    });

  const onSaveEmailSetup = () =>
    void act(async (token) => {
      const saved = await commands.saveEmailSetup(
        token,
        normalizeEmailSetup({ provider, senderName, fromAddress, apiKey }),
      );
      setEmailSetup(saved);
      setApiKey('');
      setupLoaded.current = true;
      return 'Email setup saved.';
    });

  const onVerifyEmailSetup = () =>
    void act(async (token) => {
      setEmailSetup(await commands.verifyEmailSetup(token));
      return 'Verification email sent.';
    });

  const changeSection = (next: AdminSection) => {
    setSection(next);
    clearNotices();
  };

  return {
    isAdmin,
    section,
    changeSection,
    notice: adminNotice(errorText, successText),
    loading: runningLoads > 0,
    submitting,
    users,
    invites,
    activeTab,
    setActiveTab,
    inviteEmail,
    setInviteEmail,
    showDeactivatedUsers,
    setShowDeactivatedUsers,
    emailSetup,
    provider,
    setProvider,
    senderName,
    setSenderName,
    fromAddress,
    setFromAddress,
    apiKey,
    setApiKey,
    onChangeRole,
    onDeactivateUser,
    onDeleteUser,
    onSendPasswordReset,
    onCreateInvite,
    onRevokeInvite,
    onSaveEmailSetup,
    onVerifyEmailSetup,
  };
}
