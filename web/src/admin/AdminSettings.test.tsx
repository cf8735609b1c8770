import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createMemoryRouter, Outlet, RouterProvider, useRouteError } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { AdminSettings, type AdminRouteContext } from './AdminSettings';
import {
  adminNotice,
  ADMIN_CONTEXT_MISSING,
  canSaveEmailSetup,
  isManageable,
  normalizeEmailSetup,
  normalizeInviteEmail,
  roleOptions,
  visibleUsers,
} from './adminModel';
import type { AdminInvite, AdminUser, WorkspaceEmailSetup } from './types';

const user = (id: string, changes: Partial<AdminUser> = {}): AdminUser => ({
  id,
  email: `${id}@example.test`,
  full_name: `User ${id}`,
  role: 'member',
  is_active: true,
  joined_at: '2025-03-01T10:00:00Z',
  last_active_at: null,
  invited_by: null,
  can_manage: true,
  ...changes,
});

const invite = (id: string, status = 'pending'): AdminInvite => ({
  id,
  invite_key: `KEY${id}`,
  invited_email: `${id}@invited.test`,
  created_by: 'ada@example.test',
  created_at: '2025-03-01T10:00:00Z',
  expires_at: '2025-03-08T10:00:00Z',
  revoked_at: null,
  used_at: null,
  used_by: null,
  status,
});

const NO_SETUP: WorkspaceEmailSetup = {
  configured: false,
  provider: null,
  sender_name: null,
  from_address: null,
  status: null,
  last_validated_at: null,
  last_validation_error: null,
  has_api_key: false,
  updated_at: null,
};

const ADA = { id: 'ada', email: 'ada@example.test', full_name: 'Ada Admin', role: 'admin' };
const BACKEND = {
  code: 'backend_error',
  message: 'Murtavine returned invalid integration JSON: boom',
  status: null,
};

let bridge: FakeBridge | null = null;
afterEach(() => {
  bridge?.uninstall();
  bridge = null;
});

function install(handlers: Parameters<typeof installFakeBridge>[0]) {
  bridge = installFakeBridge({ 'shell:app.version': () => '3.4.5', ...handlers });
  return bridge;
}

const adminCalls = () => (bridge?.calls ?? []).filter((c) => c.command.startsWith('murtavine_admin_'));
const callsOf = (command: string) => (bridge?.calls ?? []).filter((c) => c.command === command);

function renderAdmin(context: AdminRouteContext | undefined = { accessToken: 'tok', currentUser: ADA }) {
  const router = createMemoryRouter(
    [
      {
        path: '/',
        element: <Outlet context={context} />,
        children: [{ path: 'admin', element: <AdminSettings /> }],
      },
      { path: '/chat', element: <p>chat view</p> },
    ],
    { initialEntries: ['/admin'] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

const usersTable = () => screen.getByRole('table', { name: 'Users' });
/** The listed row showing `text`; deactivated rows hidden by the filter are not listed. */
const listedRow = (text: string) =>
  within(usersTable())
    .queryAllByRole('row')
    .find((row) => row.textContent?.includes(text)) ?? null;
const rowOf = (text: string) => {
  const row = listedRow(text);
  if (!row) throw new Error(`no listed row shows ${text}`);
  return row;
};

describe('administration rules', () => {
  it.each([
    ['', '', null],
    ['', 'Saved.', { kind: 'success', message: 'Saved.' }],
    ['Broken', 'Saved.', { kind: 'error', message: 'Broken' }],
  ])('notice of error %j and success %j', (error, success, expected) => {
    expect(adminNotice(error, success)).toEqual(expected);
  });

  it('filters deactivated users unless asked and decides which rows are manageable', () => {
    const list = [user('a'), user('b', { is_active: false })];
    expect(visibleUsers(list, false).map((u) => u.id)).toEqual(['a']);
    expect(visibleUsers(list, true).map((u) => u.id)).toEqual(['a', 'b']);
    expect(isManageable(user('a'), 'ada')).toBe(true);
    expect(isManageable(user('ada'), 'ada')).toBe(false);
    expect(isManageable(user('a', { can_manage: false }), 'ada')).toBe(false);
    expect(isManageable(user('a'), null)).toBe(true);
  });

  it('keeps an unknown role as its own option', () => {
    expect(roleOptions('admin').map((o) => o.value)).toEqual(['member', 'admin', 'super_admin']);
    expect(roleOptions('owner').map((o) => [o.value, o.label])).toContainEqual(['owner', 'owner']);
  });

  it('normalises payloads: e-mails trimmed and lower-cased, names and keys trimmed only', () => {
    expect(normalizeInviteEmail('  New.Person@Example.TEST ')).toBe('new.person@example.test');
    expect(
      normalizeEmailSetup({
        provider: 'resend',
        senderName: ' Team Ops ',
        fromAddress: ' Ops@Team.TEST ',
        apiKey: ' re_AbC ',
      }),
    ).toEqual({ provider: 'resend', senderName: 'Team Ops', fromAddress: 'ops@team.test', apiKey: 're_AbC' });
    const form = { provider: 'resend', senderName: 'T', fromAddress: 'a@b.test', apiKey: 'k' };
    expect(canSaveEmailSetup(form, false)).toBe(true);
    expect(canSaveEmailSetup({ ...form, apiKey: '   ' }, false)).toBe(false);
    expect(canSaveEmailSetup(form, true)).toBe(false);
  });
});

describe('AdminSettings', () => {
  it('fails without the route record', () => {
    install({});
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const errors: unknown[] = [];
    const router = createMemoryRouter(
      [{ path: '/admin', element: <AdminSettings />, errorElement: <Catch into={errors} /> }],
      {
        initialEntries: ['/admin'],
      },
    );
    render(<RouterProvider router={router} />);
    expect(String(errors[0])).toContain(ADMIN_CONTEXT_MISSING);
  });

  it.each(['member', 'owner'])('shows a %s nothing and sends no command', async (role) => {
    install({});
    renderAdmin({ accessToken: 'tok', currentUser: { ...ADA, role } });
    await act(async () => undefined);
    expect(screen.queryByRole('region', { name: 'Admin settings' })).toBeNull();
    expect(bridge?.calls).toEqual([]);
  });

  it('loads users and invites together once, and draws the own and unmanageable rows locked', async () => {
    const users = deferred<AdminUser[]>();
    const invites = deferred<AdminInvite[]>();
    install({
      murtavine_admin_user_list: () => users.promise,
      murtavine_admin_invite_list: () => invites.promise,
    });
    renderAdmin();
    await waitFor(() =>
      expect(adminCalls().map((c) => c.command)).toEqual([
        'murtavine_admin_user_list',
        'murtavine_admin_invite_list',
      ]),
    );
    expect(adminCalls().every((c) => c.args.accessToken === 'tok')).toBe(true);
    expect(screen.getByText('Loading users…')).toBeInTheDocument();
    expect(await screen.findByText('v3.4.5')).toBeInTheDocument();

    await act(async () => {
      users.resolve([
        user('ada', { full_name: 'Ada Admin', role: 'admin', can_manage: false }),
        user('bob', { can_manage: false }),
        user('cy', {
          role: 'owner',
          full_name: null,
          last_active_at: '2025-04-01T08:00:00Z',
          invited_by: 'ada@example.test',
        }),
      ]);
      invites.resolve([invite('i1')]);
    });
    const own = rowOf('Ada Admin');
    const ownSelect = within(own).getByLabelText('Role for Ada Admin');
    expect(ownSelect).toBeDisabled();
    expect(ownSelect).toHaveAttribute('title', 'You cannot change your own workspace role.');
    expect(within(own).getByRole('button', { name: 'Reset password' })).toBeDisabled();
    expect(within(own).getByRole('button', { name: 'Deactivate' })).toBeDisabled();
    const bob = rowOf('User bob');
    expect(within(bob).getByLabelText('Role for User bob')).toBeDisabled();
    expect(within(bob).getByLabelText('Role for User bob')).not.toHaveAttribute('title');
    expect(within(bob).getByRole('button', { name: 'Deactivate' })).toBeDisabled();

    // No full name: the e-mail twice; an unknown role stays what it is.
    const cy = rowOf('cy@example.test');
    const cySelect = within(cy).getByLabelText('Role for cy@example.test') as HTMLSelectElement;
    expect(cySelect.value).toBe('owner');
    expect(cySelect).toBeEnabled();
    expect(within(cy).getByText('ada@example.test')).toBeInTheDocument();
    expect(within(bob).getByText('Never')).toBeInTheDocument();
    expect(within(bob).getByText('Manual')).toBeInTheDocument();

    // Tabs and sections never load the lists again.
    await userEvent.click(screen.getByRole('tab', { name: 'Invites' }));
    await userEvent.click(screen.getByRole('tab', { name: 'Users' }));
    expect(callsOf('murtavine_admin_user_list')).toHaveLength(1);
  });

  it('shows the first failure of the pair, and tries again only at the next visit to a section', async () => {
    const invites = deferred<AdminInvite[]>();
    let userListFails = true;
    install({
      murtavine_admin_user_list: () => {
        if (userListFails) throw new CommandFailure(BACKEND);
        return [user('bob')];
      },
      murtavine_admin_invite_list: () => invites.promise,
      murtavine_admin_email_setup_get: () => NO_SETUP,
    });
    renderAdmin();
    expect(
      await screen.findByText('Server Error: Murtavine returned invalid integration JSON: boom'),
    ).toBeInTheDocument();
    await act(async () => invites.resolve([invite('late')]));
    expect(screen.getByText('No users found.')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('tab', { name: 'Invites' }));
    expect(screen.getByText('No invites yet.')).toBeInTheDocument();
    expect(callsOf('murtavine_admin_user_list')).toHaveLength(1);

    userListFails = false;
    await userEvent.click(screen.getByRole('tab', { name: /Email Setup/ }));
    await waitFor(() => expect(callsOf('murtavine_admin_user_list')).toHaveLength(2));
    await userEvent.click(screen.getByRole('tab', { name: /User Management/ }));
    await userEvent.click(screen.getByRole('tab', { name: 'Users' }));
    expect(await screen.findByText('User bob')).toBeInTheDocument();
    expect(callsOf('murtavine_admin_user_list')).toHaveLength(2);
    expect(callsOf('murtavine_admin_email_setup_get')).toHaveLength(1);
  });

  it('keeps loading on while either of two overlapping loads runs', async () => {
    const users = deferred<AdminUser[]>();
    install({
      murtavine_admin_user_list: () => users.promise,
      murtavine_admin_invite_list: () => [],
      murtavine_admin_email_setup_get: () => ({
        ...NO_SETUP,
        sender_name: 'Team',
        from_address: 'team@example.test',
      }),
    });
    renderAdmin();
    await userEvent.click(await screen.findByRole('tab', { name: /Email Setup/ }));
    expect(await screen.findByDisplayValue('Team')).toBeInTheDocument();
    await userEvent.type(screen.getByLabelText('API key'), 're_key');
    const save = screen.getByRole('button', { name: 'Save email setup' });
    expect(save).toBeDisabled();
    await act(async () => users.resolve([]));
    expect(save).toBeEnabled();
  });

  it('guards and applies the user actions', async () => {
    let listed = [user('ada', { can_manage: false }), user('bob'), user('old', { is_active: false })];
    install({
      murtavine_admin_user_list: () => listed,
      murtavine_admin_invite_list: () => [],
      murtavine_admin_user_update_role: (a) => {
        if (a.role === 'super_admin')
          throw new CommandFailure({ code: 'unauthorized', message: 'Not allowed', status: 403 });
        return user('bob', { role: String(a.role) });
      },
      murtavine_admin_user_deactivate: () => user('bob', { is_active: false }),
      murtavine_admin_user_delete: () => null,
      murtavine_admin_user_send_password_reset: () => null,
    });
    renderAdmin({ accessToken: 'tok', currentUser: { ...ADA, id: 'ada' } });
    const select = (await screen.findByLabelText('Role for User bob')) as HTMLSelectElement;

    await userEvent.selectOptions(select, 'member');
    expect(callsOf('murtavine_admin_user_update_role')).toHaveLength(0);
    await userEvent.selectOptions(select, 'admin');
    expect(await screen.findByText('User role updated.')).toBeInTheDocument();
    expect(callsOf('murtavine_admin_user_update_role')[0]?.args).toEqual({
      accessToken: 'tok',
      userId: 'bob',
      role: 'admin',
    });
    expect(select.value).toBe('admin');

    await userEvent.selectOptions(select, 'super_admin');
    expect(await screen.findByText('unauthorized: Not allowed')).toBeInTheDocument();
    expect(select.value).toBe('admin');

    await userEvent.click(within(rowOf('User bob')).getByRole('button', { name: 'Reset password' }));
    expect(await screen.findByText('Password reset email sent to bob@example.test.')).toBeInTheDocument();

    // Off: the deactivated row leaves at once; on: it stays with Delete.
    expect(listedRow('User old')).toBeNull();
    await userEvent.click(within(rowOf('User bob')).getByRole('button', { name: 'Deactivate' }));
    expect(await screen.findByText('User deactivated.')).toBeInTheDocument();
    expect(listedRow('User bob')).toBeNull();
    await userEvent.click(screen.getByLabelText('Show deactivated'));
    const bob = rowOf('User bob');
    expect(within(bob).getByText('Removed')).toBeInTheDocument();
    expect(within(bob).getByRole('button', { name: 'Reset password' })).toBeDisabled();
    await userEvent.click(within(bob).getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText('User deleted.')).toBeInTheDocument();
    expect(listedRow('User bob')).toBeNull();
    expect(listedRow('User old')).not.toBeNull();
    listed = [];
  });

  it('creates invites from a normalised address, keeps notices across tabs and clears them across sections', async () => {
    install({
      murtavine_admin_user_list: () => [],
      murtavine_admin_invite_list: () => [invite('used', 'accepted'), invite('open')],
      murtavine_admin_invite_create: (a) => ({
        ...invite('new'),
        invited_email: String(a.email),
        invite_key: 'NEWKEY42',
      }),
      murtavine_admin_invite_revoke: () => invite('open', 'revoked'),
      murtavine_admin_email_setup_get: () => NO_SETUP,
    });
    renderAdmin();
    await userEvent.click(await screen.findByRole('tab', { name: 'Invites' }));
    const table = () => screen.getByRole('table');
    const revokeOf = (email: string) =>
      within(within(table()).getByText(email).closest('tr') as HTMLElement).getByRole('button', {
        name: 'Revoke',
      });
    expect(revokeOf('used@invited.test')).toBeDisabled();
    expect(revokeOf('open@invited.test')).toBeEnabled();

    const field = screen.getByLabelText('Invite email');
    const create = screen.getByRole('button', { name: 'Create invite' });
    expect(create).toBeDisabled();
    await userEvent.type(field, 'New.Person@Example.TEST');
    await userEvent.click(create);
    expect(await screen.findByText('Invite created. Share code NEWKEY42 manually.')).toBeInTheDocument();
    expect(callsOf('murtavine_admin_invite_create')[0]?.args).toEqual({
      accessToken: 'tok',
      email: 'new.person@example.test',
    });
    expect(field).toHaveValue('');
    expect(within(table()).getAllByRole('row')[1]).toHaveTextContent('new.person@example.test');

    await userEvent.click(screen.getByRole('tab', { name: 'Users' }));
    expect(screen.getByText('Invite created. Share code NEWKEY42 manually.')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('tab', { name: 'Invites' }));
    await userEvent.click(revokeOf('open@invited.test'));
    expect(await screen.findByText('Invite revoked.')).toBeInTheDocument();
    expect(revokeOf('open@invited.test')).toBeDisabled();

    await userEvent.click(screen.getByRole('tab', { name: /Email Setup/ }));
    expect(screen.queryByText('Invite revoked.')).toBeNull();
  });

  it('saves the e-mail setup normalised, keeps the typed from address and never fills the key', async () => {
    let saveFails = true;
    install({
      murtavine_admin_user_list: () => [],
      murtavine_admin_invite_list: () => [],
      murtavine_admin_email_setup_get: () => NO_SETUP,
      murtavine_admin_email_setup_save: (a) => {
        if (saveFails)
          throw new CommandFailure({ code: 'validation_failed', message: 'Bad sender', status: 422 });
        return {
          ...NO_SETUP,
          configured: true,
          provider: 'resend',
          sender_name: String(a.senderName),
          from_address: String(a.fromAddress),
          status: 'Saved',
          has_api_key: true,
        };
      },
      murtavine_admin_email_setup_verify: () => ({
        ...NO_SETUP,
        configured: true,
        provider: 'resend',
        status: 'Verified',
        has_api_key: true,
        last_validation_error: 'Domain not verified',
      }),
    });
    renderAdmin();
    await userEvent.click(await screen.findByRole('tab', { name: /Email Setup/ }));
    await waitFor(() => expect(callsOf('murtavine_admin_email_setup_get')).toHaveLength(1));
    const panel = screen.getByRole('region', { name: 'Email setup' });
    expect(within(panel).getAllByText('Not configured')).toHaveLength(3);
    expect(within(panel).getByText('Not validated')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Verify connection' })).toBeDisabled();
    const key = screen.getByLabelText('API key');
    expect(key).toHaveAttribute('type', 'password');
    expect(key).toHaveAttribute('autocomplete', 'off');
    expect(key).toHaveAttribute('placeholder', 'Paste Resend API key');

    await userEvent.type(screen.getByLabelText('Sender name'), '  Team Ops ');
    await userEvent.type(screen.getByLabelText('From address'), 'Ops@Team.TEST');
    await userEvent.type(key, ' re_Secret ');
    await userEvent.click(screen.getByRole('button', { name: 'Save email setup' }));
    expect(await screen.findByText('validation_failed: Bad sender')).toBeInTheDocument();
    expect(key).toHaveValue(' re_Secret ');

    saveFails = false;
    await userEvent.click(screen.getByRole('button', { name: 'Save email setup' }));
    expect(await screen.findByText('Email setup saved.')).toBeInTheDocument();
    expect(callsOf('murtavine_admin_email_setup_save')[1]?.args).toEqual({
      accessToken: 'tok',
      provider: 'resend',
      senderName: 'Team Ops',
      fromAddress: 'ops@team.test',
      apiKey: 're_Secret',
    });
    expect(screen.getByLabelText('From address')).toHaveValue('Ops@Team.TEST');
    expect(key).toHaveValue('');
    expect(key).toHaveAttribute('placeholder', 'Saved on server. Enter a new key to rotate it.');
    expect(screen.getByRole('button', { name: 'Save email setup' })).toBeDisabled();
    expect(within(panel).getByText('Saved')).toHaveClass('integration-status', 'connected');

    await userEvent.click(screen.getByRole('button', { name: 'Verify connection' }));
    expect(await screen.findByText('Verification email sent.')).toBeInTheDocument();
    expect(screen.getByText('Domain not verified')).toBeInTheDocument();
    expect(key).toHaveValue('');
  });

  it('closes to the chat view', async () => {
    install({ murtavine_admin_user_list: () => [], murtavine_admin_invite_list: () => [] });
    const router = renderAdmin();
    await userEvent.click(await screen.findByRole('button', { name: 'Close admin settings' }));
    expect(router.state.location.pathname).toBe('/chat');
  });
});

function Catch({ into }: { into: unknown[] }) {
  const error = useRouteError();
  into.push(error);
  return null;
}
