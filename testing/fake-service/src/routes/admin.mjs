// Workspace administration: users, invitations and the e-mail sender, for
// administrators only. The records carry exactly the fields the desktop reads.
import { randomBytes, randomUUID } from 'node:crypto';
import { fail } from '../http.mjs';

const ADMIN_ROLES = new Set(['admin', 'super_admin']);
export const WORKSPACE_ROLES = ['member', 'admin', 'super_admin'];
const INVITE_LIFETIME_MS = 7 * 24 * 3600 * 1000;
const INVITE_KEY_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// Administration data belongs to one state, so a reset starts it afresh.
const byState = new WeakMap();

function adminData(state) {
  let data = byState.get(state);
  if (!data) {
    data = {
      extras: new Map(), // user id -> { last_active_at, invited_by }
      invites: [],
      passwordResets: [],
      emailSetup: {
        provider: null,
        sender_name: null,
        from_address: null,
        status: null,
        last_validated_at: null,
        last_validation_error: null,
        updated_at: null,
      },
      apiKey: '', // held only here; no answer carries it
      verifyError: null,
    };
    byState.set(state, data);
  }
  return data;
}

function requireAdmin({ state, token }) {
  const user = state.userForAccessToken(token);
  if (!user) throw fail(401, 'unauthorized', 'Not authenticated');
  if (!ADMIN_ROLES.has(user.role)) throw fail(403, 'forbidden', 'Administrator role required');
  return user;
}

function requireObject(value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw fail(422, 'validation_error', 'Request body must be a JSON object');
  }
  return value;
}

function textField(body, key) {
  const value = body[key];
  if (typeof value !== 'string') throw fail(422, 'validation_error', `Field "${key}" must be text`);
  return value;
}

/** An administrator manages others, never themself; only a super administrator manages one. */
function canManage(caller, user) {
  if (caller.id === user.id) return false;
  return user.role !== 'super_admin' || caller.role === 'super_admin';
}

function adminUser(state, caller, user) {
  const extra = adminData(state).extras.get(user.id) ?? {};
  return {
    id: user.id,
    email: user.email,
    full_name: user.full_name ?? null,
    role: user.role,
    is_active: user.is_active,
    joined_at: user.created_at,
    last_active_at: extra.last_active_at ?? null,
    invited_by: extra.invited_by ?? null,
    can_manage: canManage(caller, user),
  };
}

function managedUser(ctx, caller) {
  const user = ctx.state.userById(ctx.params.userId);
  if (!user) throw fail(404, 'not_found', 'User not found');
  if (!canManage(caller, user)) throw fail(403, 'forbidden', 'You cannot manage this user');
  return user;
}

function inviteKey() {
  const bytes = randomBytes(8);
  return Array.from(bytes, (b) => INVITE_KEY_ALPHABET[b % INVITE_KEY_ALPHABET.length]).join('');
}

/** Marks invitations whose key a registration has used since the last look. */
function settleInvites(state) {
  const data = adminData(state);
  const unused = new Set(state.snapshot().unusedInviteKeys);
  for (const invite of data.invites) {
    if (invite.status !== 'pending' || unused.has(invite.invite_key)) continue;
    const user = state.findUserByEmail(invite.invited_email);
    invite.status = 'accepted';
    invite.used_at = new Date().toISOString();
    invite.used_by = user ? user.email : null;
    if (user) data.extras.set(user.id, { ...data.extras.get(user.id), invited_by: invite.created_by });
  }
  return data.invites;
}

function addInvite(state, email, createdBy, created = new Date()) {
  const invite = {
    id: randomUUID(),
    invite_key: inviteKey(),
    invited_email: email,
    created_by: createdBy,
    created_at: created.toISOString(),
    expires_at: new Date(created.getTime() + INVITE_LIFETIME_MS).toISOString(),
    revoked_at: null,
    used_at: null,
    used_by: null,
    status: 'pending',
  };
  state.addInvite(invite.invite_key);
  adminData(state).invites.unshift(invite);
  return invite;
}

function emailSetupRecord(data) {
  const setup = data.emailSetup;
  return {
    configured: setup.provider !== null && setup.sender_name !== null && setup.from_address !== null && data.apiKey !== '',
    provider: setup.provider,
    sender_name: setup.sender_name,
    from_address: setup.from_address,
    status: setup.status,
    last_validated_at: setup.last_validated_at,
    last_validation_error: setup.last_validation_error,
    has_api_key: data.apiKey !== '',
    updated_at: setup.updated_at,
  };
}

export const adminRoutes = [
  {
    method: 'GET',
    path: '/admin/users',
    handler: (ctx) => {
      const caller = requireAdmin(ctx);
      settleInvites(ctx.state);
      const users = ctx.state.snapshot().users.map((u) => ctx.state.userById(u.id));
      return { body: users.map((user) => adminUser(ctx.state, caller, user)) };
    },
  },
  {
    method: 'PATCH',
    path: '/admin/users/:userId/role',
    handler: (ctx) => {
      const caller = requireAdmin(ctx);
      const user = managedUser(ctx, caller);
      const role = textField(requireObject(ctx.json()), 'role');
      if (!WORKSPACE_ROLES.includes(role)) throw fail(422, 'validation_error', `Unknown role "${role}"`);
      if (role === 'super_admin' && caller.role !== 'super_admin') {
        throw fail(403, 'forbidden', 'Only a super administrator grants that role');
      }
      user.role = role;
      return { body: adminUser(ctx.state, caller, user) };
    },
  },
  {
    method: 'POST',
    path: '/admin/users/:userId/deactivate',
    handler: (ctx) => {
      const caller = requireAdmin(ctx);
      const user = managedUser(ctx, caller);
      user.is_active = false;
      return { body: adminUser(ctx.state, caller, user) };
    },
  },
  {
    method: 'DELETE',
    path: '/admin/users/:userId',
    handler: (ctx) => {
      const caller = requireAdmin(ctx);
      const user = managedUser(ctx, caller);
      if (user.is_active) throw fail(409, 'user_active', 'Deactivate the user before deleting them');
      ctx.state.removeUser(user.id);
      adminData(ctx.state).extras.delete(user.id);
      return { status: 204 };
    },
  },
  {
    method: 'POST',
    path: '/admin/users/:userId/password-reset',
    handler: (ctx) => {
      const caller = requireAdmin(ctx);
      const user = managedUser(ctx, caller);
      if (!user.is_active) throw fail(409, 'user_inactive', 'The user is deactivated');
      adminData(ctx.state).passwordResets.push({
        user_id: user.id,
        email: user.email,
        requested_by: caller.email,
        at: new Date().toISOString(),
      });
      return { status: 204 };
    },
  },
  {
    method: 'GET',
    path: '/admin/invites',
    handler: (ctx) => {
      requireAdmin(ctx);
      return { body: settleInvites(ctx.state) };
    },
  },
  {
    method: 'POST',
    path: '/admin/invites',
    handler: (ctx) => {
      const caller = requireAdmin(ctx);
      const email = textField(requireObject(ctx.json()), 'email');
      if (!EMAIL_PATTERN.test(email)) throw fail(422, 'validation_error', 'Enter a valid e-mail address');
      if (ctx.state.findUserByEmail(email)) throw fail(409, 'email_taken', 'An account with this e-mail exists');
      return { status: 201, body: addInvite(ctx.state, email, caller.email) };
    },
  },
  {
    method: 'POST',
    path: '/admin/invites/:inviteId/revoke',
    handler: (ctx) => {
      requireAdmin(ctx);
      const invite = settleInvites(ctx.state).find((i) => i.id === ctx.params.inviteId);
      if (!invite) throw fail(404, 'not_found', 'Invite not found');
      if (invite.status !== 'pending') throw fail(409, 'invite_not_pending', 'Only a pending invite can be revoked');
      // Using the key up is what makes registration refuse it.
      ctx.state.useInvite(invite.invite_key);
      invite.status = 'revoked';
      invite.revoked_at = new Date().toISOString();
      return { body: invite };
    },
  },
  {
    method: 'GET',
    path: '/admin/email-setup',
    handler: (ctx) => {
      requireAdmin(ctx);
      return { body: emailSetupRecord(adminData(ctx.state)) };
    },
  },
  {
    method: 'PUT',
    path: '/admin/email-setup',
    handler: (ctx) => {
      requireAdmin(ctx);
      const body = requireObject(ctx.json());
      const [provider, senderName, fromAddress, apiKey] = ['provider', 'sender_name', 'from_address', 'api_key'].map(
        (key) => textField(body, key),
      );
      if (provider !== 'resend') throw fail(422, 'validation_error', 'Unsupported provider');
      if (senderName.trim() === '') throw fail(422, 'validation_error', 'Sender name is required');
      if (!EMAIL_PATTERN.test(fromAddress)) throw fail(422, 'validation_error', 'Enter a valid from address');
      const data = adminData(ctx.state);
      if (apiKey === '' && data.apiKey === '') throw fail(422, 'validation_error', 'API key is required');
      if (apiKey !== '') data.apiKey = apiKey;
      Object.assign(data.emailSetup, {
        provider,
        sender_name: senderName,
        from_address: fromAddress,
        status: 'Saved, not verified',
        last_validation_error: null,
        updated_at: new Date().toISOString(),
      });
      return { body: emailSetupRecord(data) };
    },
  },
  {
    method: 'POST',
    path: '/admin/email-setup/verify',
    handler: (ctx) => {
      requireAdmin(ctx);
      const data = adminData(ctx.state);
      if (!emailSetupRecord(data).configured) throw fail(400, 'not_configured', 'Email setup is not configured');
      const now = new Date().toISOString();
      if (data.verifyError) {
        Object.assign(data.emailSetup, { status: 'Verification failed', last_validation_error: data.verifyError });
      } else {
        Object.assign(data.emailSetup, { status: 'Verified', last_validated_at: now, last_validation_error: null });
      }
      return { body: emailSetupRecord(data) };
    },
  },
];

/**
 * Test controls below "/__control/admin/": `POST seed` {users, invites} adds that many generated
 * members (every seventh deactivated) and pending invitations; `GET password-resets` lists the
 * resets asked for; `POST verify` {error} makes verification report that error (null: succeed);
 * `GET email-setup` shows whether a key is held, and its length, never the key.
 */
export function adminControl(state, method, name, body) {
  const data = adminData(state);
  switch (`${method} ${name}`) {
    case 'POST seed': {
      const users = Number.isInteger(body.users) ? body.users : 0;
      const invites = Number.isInteger(body.invites) ? body.invites : 0;
      const start = Date.parse('2025-01-01T09:00:00Z');
      for (let i = 0; i < users; i += 1) {
        const user = state.addUser({
          email: `member${String(i).padStart(4, '0')}@example.test`,
          password: randomBytes(12).toString('base64url'),
          full_name: i % 3 === 0 ? null : `Member ${i}`,
          role: i % 50 === 0 ? 'admin' : 'member',
          is_active: i % 7 !== 6,
        });
        user.created_at = new Date(start + i * 3600_000).toISOString();
        data.extras.set(user.id, {
          last_active_at: i % 4 === 0 ? null : new Date(start + i * 7200_000).toISOString(),
          invited_by: i % 2 === 0 ? 'ada@example.test' : null,
        });
      }
      for (let i = 0; i < invites; i += 1) {
        addInvite(state, `invitee${String(i).padStart(4, '0')}@example.test`, 'ada@example.test');
      }
      return { users: state.snapshot().users.length, invites: data.invites.length };
    }
    case 'GET password-resets':
      return data.passwordResets;
    case 'POST verify':
      data.verifyError = typeof body.error === 'string' && body.error !== '' ? body.error : null;
      return { ok: true };
    case 'GET email-setup':
      return { ...emailSetupRecord(data), apiKeyLength: data.apiKey.length };
    default:
      return undefined;
  }
}
