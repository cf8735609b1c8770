import { fail } from '../http.mjs';

const MIN_PASSWORD_LENGTH = 8;

function requireObject(value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw fail(422, 'validation_error', 'Request body must be a JSON object');
  }
  return value;
}

function requireText(body, key) {
  const value = body[key];
  if (typeof value !== 'string' || value === '') {
    throw fail(422, 'validation_error', `Field "${key}" is required`);
  }
  return value;
}

function requireUser({ state, token }) {
  const user = state.userForAccessToken(token);
  if (!user) throw fail(401, 'unauthorized', 'Not authenticated');
  return user;
}

const session = (state, user) => ({ tokens: state.issueTokens(user), user: state.publicUser(user) });

export const authRoutes = [
  {
    method: 'GET',
    path: '/auth/config',
    handler: ({ state }) => ({
      body: {
        registration_enabled: state.registrationEnabled,
        allowed_registration_domains: state.allowedRegistrationDomains,
        knowledge_events_enabled: state.knowledgeEventsEnabled,
      },
    }),
  },
  {
    method: 'POST',
    path: '/auth/login',
    handler: ({ state, json }) => {
      const body = requireObject(json());
      const email = requireText(body, 'email');
      const password = requireText(body, 'password');
      const user = state.findUserByEmail(email);
      if (!user || user.password !== password || !user.is_active) {
        throw fail(401, 'invalid_credentials', 'Invalid email or password');
      }
      return { body: session(state, user) };
    },
  },
  {
    method: 'POST',
    path: '/auth/register',
    handler: ({ state, json }) => {
      if (!state.registrationEnabled) throw fail(403, 'registration_closed', 'Registration is disabled');
      const body = requireObject(json());
      const email = requireText(body, 'email').toLowerCase();
      const password = requireText(body, 'password');
      const inviteKey = requireText(body, 'invite_key');
      const fullName = body.full_name;
      if (fullName !== undefined && fullName !== null && typeof fullName !== 'string') {
        throw fail(422, 'validation_error', 'Field "full_name" must be text');
      }
      if (password.length < MIN_PASSWORD_LENGTH) {
        throw fail(422, 'weak_password', `Password must be at least ${MIN_PASSWORD_LENGTH} characters`);
      }
      const domain = email.split('@')[1] ?? '';
      const allowed = state.allowedRegistrationDomains.map((d) => d.trim().toLowerCase()).filter(Boolean);
      if (allowed.length > 0 && !allowed.includes(domain)) {
        throw fail(403, 'domain_not_allowed', 'This e-mail domain may not register');
      }
      if (state.findUserByEmail(email)) throw fail(409, 'email_taken', 'An account with this e-mail exists');
      if (!state.useInvite(inviteKey)) throw fail(400, 'invalid_invite', 'Invite key is not valid');
      const user = state.addUser({ email, password, full_name: fullName ?? null, role: 'member' });
      return { status: 201, body: session(state, user) };
    },
  },
  {
    method: 'POST',
    path: '/auth/refresh',
    handler: ({ state, json }) => {
      const body = requireObject(json());
      const user = state.takeRefreshToken(requireText(body, 'refresh_token'));
      if (!user || !user.is_active) throw fail(401, 'invalid_refresh_token', 'Refresh token is not valid');
      return { body: session(state, user) };
    },
  },
  {
    method: 'POST',
    path: '/auth/logout',
    handler: ({ state, json }) => {
      const body = requireObject(json());
      state.revokeRefreshToken(requireText(body, 'refresh_token'));
      return { status: 204 };
    },
  },
  {
    method: 'GET',
    path: '/auth/me',
    handler: (ctx) => ({ body: ctx.state.publicUser(requireUser(ctx)) }),
  },
  {
    method: 'PATCH',
    path: '/auth/me',
    handler: (ctx) => {
      const user = requireUser(ctx);
      const body = requireObject(ctx.json());
      if (body.full_name !== null && body.full_name !== undefined && typeof body.full_name !== 'string') {
        throw fail(422, 'validation_error', 'Field "full_name" must be text');
      }
      user.full_name = body.full_name ?? null;
      return { body: ctx.state.publicUser(user) };
    },
  },
  {
    method: 'POST',
    path: '/auth/me/password',
    handler: (ctx) => {
      const user = requireUser(ctx);
      const body = requireObject(ctx.json());
      // An account without a password yet sets its first one with the current field blank.
      const current = user.password === null ? (body.current_password ?? '') : requireText(body, 'current_password');
      if (current !== (user.password ?? '')) {
        throw fail(400, 'invalid_password', 'Current password is incorrect');
      }
      const next = requireText(body, 'new_password');
      if (next.length < MIN_PASSWORD_LENGTH) {
        throw fail(422, 'weak_password', `Password must be at least ${MIN_PASSWORD_LENGTH} characters`);
      }
      user.password = next;
      return { status: 204 };
    },
  },
];
