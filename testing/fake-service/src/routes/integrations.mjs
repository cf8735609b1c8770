// Personal Google and Microsoft connections, the workspace Slack connection,
// and a stand-in authorization server the browser visits ("/__oauth/authorize").
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import { fail } from '../http.mjs';

export const AUTHORIZE_PATH = '/__oauth/authorize';
export const GOOGLE_SERVICE_CALLBACK = '/integrations/google/callback';

const GOOGLE_API = 'https://www.googleapis.com';
export const GOOGLE_GRANTED_SCOPES = [
  'openid',
  `${GOOGLE_API}/auth/userinfo.email`,
  `${GOOGLE_API}/auth/gmail.readonly`,
  `${GOOGLE_API}/auth/calendar.readonly`,
];
export const MICROSOFT_GRANTED_SCOPES = ['offline_access', 'openid', 'User.Read', 'Mail.ReadWrite', 'Mail.Send'];
export const SLACK_TEAM = { team_id: 'T0FAKE01', team_name: 'Fake Workspace', bot_user_id: 'U0FAKEBOT' };

// What the authorization page does with a visit: send the browser back with a
// code, send it back refused, or keep it waiting.
const AUTHORIZE_MODES = new Set(['approve', 'deny', 'hold']);

const notConnected = (provider) => ({
  connected: false,
  provider,
  email: null,
  scopes: [],
  has_refresh_token: false,
  connected_at: null,
  updated_at: null,
});

const notConfigured = () => ({
  configured: false,
  id: null,
  label: null,
  status: null,
  team_id: null,
  team_name: null,
  bot_user_id: null,
  last_validated_at: null,
  last_validation_error: null,
  created_at: null,
  updated_at: null,
});

// Kept beside the fake's state, so a reset drops it with everything else.
const byState = new WeakMap();
export function dataOf(state) {
  let data = byState.get(state);
  if (!data) {
    data = {
      accounts: new Map(), // `${userId}:${provider}` -> status
      pending: new Map(), // authorization state -> request
      codes: new Map(), // code -> pending request
      slack: notConfigured(),
      authorizeMode: 'approve',
    };
    byState.set(state, data);
  }
  return data;
}

const opaque = (prefix) => `${prefix}-${randomBytes(18).toString('base64url')}`;
const base64url = (buffer) => Buffer.from(buffer).toString('base64url');

export function requireUser({ state, token }) {
  const user = state.userForAccessToken(token);
  if (!user) throw fail(401, 'unauthorized', 'Not authenticated');
  return user;
}

export function requireBody(ctx) {
  const body = ctx.json();
  if (body === null || typeof body !== 'object' || Array.isArray(body)) {
    throw fail(422, 'validation_error', 'Request body must be a JSON object');
  }
  return body;
}

function text(body, key, { optional = false } = {}) {
  const value = body[key];
  if (optional && (value === undefined || value === null)) return null;
  if (typeof value !== 'string' || value === '') throw fail(422, 'validation_error', `Field "${key}" is required`);
  return value;
}

function accountStatus(data, userId, provider) {
  return data.accounts.get(`${userId}:${provider}`) ?? notConnected(provider);
}

function connectAccount(data, user, provider) {
  const now = new Date().toISOString();
  const status = {
    connected: true,
    provider,
    email: user.email,
    scopes: provider === 'google' ? [...GOOGLE_GRANTED_SCOPES] : [...MICROSOFT_GRANTED_SCOPES],
    has_refresh_token: true,
    connected_at: now,
    updated_at: now,
  };
  data.accounts.set(`${user.id}:${provider}`, status);
  return status;
}

const serviceOrigin = (req) => `http://${req.headers.host ?? '127.0.0.1'}`;

export function startAuthorization(ctx, provider, extra) {
  const user = requireUser(ctx);
  const body = requireBody(ctx);
  const data = dataOf(ctx.state);
  const runtime = text(body, 'runtime');
  const redirectUri = text(body, 'redirect_uri');
  const authState = opaque('st');
  data.pending.set(authState, { provider, userId: user.id, runtime, redirectUri, ...extra(body) });
  const url = new URL(AUTHORIZE_PATH, serviceOrigin(ctx.req));
  url.searchParams.set('provider', provider);
  url.searchParams.set('redirect_uri', redirectUri);
  url.searchParams.set('state', authState);
  return { body: { url: url.href } };
}

/** The code handed back for this state: used once, for the same redirect address. */
export function takeCode(data, { code, state, redirectUri, provider }) {
  const grant = data.codes.get(code);
  if (!grant || grant.provider !== provider) throw fail(400, 'invalid_grant', 'Authorization code is not valid');
  data.codes.delete(code);
  if (grant.state !== state) throw fail(400, 'invalid_state', 'Authorization state does not match');
  if (grant.redirectUri !== redirectUri) throw fail(400, 'invalid_redirect_uri', 'Redirect address does not match');
  return grant;
}

/** GET /__oauth/authorize: where the browser lands after "connect". */
export function answerAuthorize(state, url) {
  const data = dataOf(state);
  const authState = url.searchParams.get('state') ?? '';
  const pending = data.pending.get(authState);
  if (!pending) {
    return { status: 400, html: '<!doctype html><p>Unknown authorization request.</p>' };
  }
  if (data.authorizeMode === 'hold') {
    return { status: 200, html: '<!doctype html><p>Waiting for consent.</p>' };
  }
  data.pending.delete(authState);
  const back = new URL(pending.redirectUri);
  if (data.authorizeMode === 'deny') {
    back.searchParams.set('error', 'access_denied');
  } else {
    const code = opaque('code');
    data.codes.set(code, { ...pending, state: authState });
    back.searchParams.set('code', code);
  }
  back.searchParams.set('state', authState);
  return { status: 302, location: back.href };
}

/** POST /__control/integrations: statuses and the authorization page's answer. */
export function configureIntegrations(state, body) {
  const data = dataOf(state);
  if (body.authorize !== undefined) {
    if (!AUTHORIZE_MODES.has(body.authorize)) throw fail(400, 'invalid_control', 'authorize: approve, deny or hold');
    data.authorizeMode = body.authorize;
  }
  const user = typeof body.email === 'string' ? state.findUserByEmail(body.email) : null;
  if (typeof body.email === 'string' && !user) throw fail(400, 'invalid_control', 'unknown user');
  for (const provider of ['google', 'microsoft']) {
    if (body[provider] === undefined) continue;
    const users = user ? [user] : state.snapshot().users;
    for (const { id } of users) {
      data.accounts.set(`${id}:${provider}`, { ...notConnected(provider), ...body[provider] });
    }
  }
  if (body.slack !== undefined) data.slack = { ...notConfigured(), ...body.slack };
  return { authorize: data.authorizeMode, slack: data.slack };
}

export const integrationRoutes = [
  {
    method: 'GET',
    path: '/integrations/status',
    handler: (ctx) => {
      const user = requireUser(ctx);
      const data = dataOf(ctx.state);
      return {
        body: {
          google: accountStatus(data, user.id, 'google'),
          microsoft: accountStatus(data, user.id, 'microsoft'),
          notion: { configured: false },
          slack: data.slack,
        },
      };
    },
  },
  ...['google', 'microsoft'].flatMap((provider) => [
    {
      method: 'GET',
      path: `/integrations/${provider}`,
      handler: (ctx) => ({ body: accountStatus(dataOf(ctx.state), requireUser(ctx).id, provider) }),
    },
    {
      method: 'DELETE',
      path: `/integrations/${provider}`,
      handler: (ctx) => {
        dataOf(ctx.state).accounts.delete(`${requireUser(ctx).id}:${provider}`);
        return { status: 204 };
      },
    },
  ]),
  {
    method: 'POST',
    path: '/integrations/google/url',
    handler: (ctx) => startAuthorization(ctx, 'google', () => ({})),
  },
  {
    // The service's own return address of the desktop connect: no session, the state names the user.
    method: 'GET',
    path: GOOGLE_SERVICE_CALLBACK,
    handler: (ctx) => {
      const data = dataOf(ctx.state);
      const error = ctx.url.searchParams.get('error');
      if (error !== null) throw fail(400, 'authorization_failed', `Google authorization failed: ${error}`);
      const code = ctx.url.searchParams.get('code') ?? '';
      const redirectUri = `${serviceOrigin(ctx.req)}/v1${GOOGLE_SERVICE_CALLBACK}`;
      const grant = takeCode(data, {
        code,
        state: ctx.url.searchParams.get('state') ?? '',
        redirectUri,
        provider: 'google',
      });
      const user = ctx.state.userById(grant.userId);
      if (!user) throw fail(400, 'invalid_grant', 'Authorization code is not valid');
      connectAccount(data, user, 'google');
      return { body: { connected: true, message: 'Google connected. You can return to Murtavine.' } };
    },
  },
  {
    method: 'POST',
    path: '/integrations/google/exchange',
    handler: (ctx) => {
      const user = requireUser(ctx);
      const body = requireBody(ctx);
      const data = dataOf(ctx.state);
      const grant = takeCode(data, {
        code: text(body, 'code'),
        state: text(body, 'state'),
        redirectUri: text(body, 'redirect_uri'),
        provider: 'google',
      });
      if (grant.userId !== user.id) throw fail(400, 'invalid_grant', 'Authorization code is not valid');
      return { body: connectAccount(data, user, 'google') };
    },
  },
  {
    method: 'POST',
    path: '/integrations/microsoft/url',
    handler: (ctx) =>
      startAuthorization(ctx, 'microsoft', (body) => {
        if (body.code_challenge_method !== 'S256') {
          throw fail(422, 'validation_error', 'code_challenge_method must be S256');
        }
        return { codeChallenge: text(body, 'code_challenge') };
      }),
  },
  {
    method: 'POST',
    path: '/integrations/microsoft/exchange',
    handler: (ctx) => {
      const user = requireUser(ctx);
      const body = requireBody(ctx);
      const data = dataOf(ctx.state);
      const grant = takeCode(data, {
        code: text(body, 'code'),
        state: text(body, 'state'),
        redirectUri: text(body, 'redirect_uri'),
        provider: 'microsoft',
      });
      const challenge = base64url(createHash('sha256').update(text(body, 'code_verifier'), 'ascii').digest());
      if (grant.userId !== user.id || challenge !== grant.codeChallenge) {
        throw fail(400, 'invalid_grant', 'Code verifier does not match');
      }
      return { body: connectAccount(data, user, 'microsoft') };
    },
  },
  {
    method: 'GET',
    path: '/integrations/slack/status',
    handler: (ctx) => {
      requireUser(ctx);
      return { body: dataOf(ctx.state).slack };
    },
  },
  {
    method: 'POST',
    path: '/integrations/slack/bot-token',
    handler: (ctx) => {
      requireUser(ctx);
      const body = requireBody(ctx);
      const label = text(body, 'label');
      const botToken = text(body, 'bot_token');
      if (!botToken.startsWith('xoxb-')) throw fail(400, 'invalid_token', 'Slack rejected the bot token');
      const data = dataOf(ctx.state);
      const now = new Date().toISOString();
      data.slack = {
        ...notConfigured(),
        ...SLACK_TEAM,
        configured: true,
        id: data.slack.id ?? randomUUID(),
        label,
        status: 'active',
        last_validated_at: now,
        created_at: data.slack.created_at ?? now,
        updated_at: now,
      };
      return { body: data.slack };
    },
  },
];
