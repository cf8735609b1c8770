// The user's MCP servers and the managed app catalogue. Stored header and
// variable values stay here: answers carry only their names and two flags.
import { createHash, randomUUID } from 'node:crypto';
import { fail } from '../http.mjs';
import { dataOf, requireBody, requireUser, startAuthorization, takeCode } from './integrations.mjs';

export const MANAGED_APPS = [
  { app_key: 'notion', label: 'Notion', signIn: true },
  { app_key: 'jira', label: 'Jira', signIn: true },
  { app_key: 'linear', label: 'Linear', signIn: true },
  { app_key: 'github', label: 'GitHub', signIn: false },
  { app_key: 'acme_docs', label: 'Acme Docs', signIn: false },
];

// Fine-grained and classic GitHub token forms.
const GITHUB_TOKEN = /^(github_pat_[A-Za-z0-9_]{20,}|gh[pousr]_[A-Za-z0-9]{20,})$/;

const KEYS = [
  'label',
  'transport',
  'url',
  'command',
  'args',
  'cwd',
  'bearer_token_env_var',
  'headers',
  'header_env',
  'env',
  'env_passthrough',
  'enabled',
];
const TEXT_KEYS = new Set(['label', 'transport', 'url', 'command', 'cwd', 'bearer_token_env_var']);
const LIST_KEYS = new Set(['args', 'env_passthrough']);
const MAP_KEYS = new Set(['headers', 'header_env', 'env']);

const byState = new WeakMap();
function mcpOf(state) {
  let data = byState.get(state);
  if (!data) {
    data = { users: new Map(), catalogue: MANAGED_APPS.map((app) => ({ ...app })) };
    byState.set(state, data);
  }
  return data;
}

function userData(state, userId) {
  const data = mcpOf(state);
  let entry = data.users.get(userId);
  if (!entry) {
    entry = { servers: [], apps: new Map(), githubToken: null };
    data.users.set(userId, entry);
  }
  return entry;
}

const managedUrl = (key) => `https://mcp.fake-murtavine.test/managed/${key}/mcp`;

/** The record as answered: 20 keys in order, no stored value. */
function publicRecord(server) {
  const headerKeys = server.headers ? Object.keys(server.headers) : [];
  const envKeys = server.env ? Object.keys(server.env) : [];
  return {
    id: server.id,
    app_key: server.app_key ?? null,
    label: server.label,
    transport: server.transport,
    url: server.url ?? null,
    command: server.command ?? null,
    args: server.args ?? null,
    cwd: server.cwd ?? null,
    bearer_token_env_var: server.bearer_token_env_var ?? null,
    header_env: server.header_env ?? null,
    env_passthrough: server.env_passthrough ?? null,
    enabled: server.enabled,
    has_headers: headerKeys.length > 0,
    has_env: envKeys.length > 0,
    header_keys: headerKeys.length > 0 ? headerKeys : null,
    env_keys: envKeys.length > 0 ? envKeys : null,
    auth_required: server.auth_required,
    last_error: server.last_error ?? null,
    created_at: server.created_at,
    updated_at: server.updated_at,
  };
}

function checkValue(key, value) {
  if (value === null) return;
  const bad = () => fail(422, 'validation_error', `Field "${key}" has the wrong type`);
  if (TEXT_KEYS.has(key) && typeof value !== 'string') throw bad();
  if (LIST_KEYS.has(key) && !(Array.isArray(value) && value.every((v) => typeof v === 'string'))) throw bad();
  if (MAP_KEYS.has(key)) {
    if (typeof value !== 'object' || Array.isArray(value)) throw bad();
    if (!Object.values(value).every((v) => typeof v === 'string')) throw bad();
  }
  if (key === 'enabled' && typeof value !== 'boolean') throw bad();
}

/** Applies the keys the body holds; a key left out keeps its value. */
function applyFields(server, body) {
  for (const key of KEYS) {
    if (!(key in body)) continue;
    checkValue(key, body[key]);
    if ((key === 'label' || key === 'transport' || key === 'enabled') && body[key] === null) {
      throw fail(422, 'validation_error', `Field "${key}" cannot be null`);
    }
    server[key] = body[key] === null ? null : structuredClone(body[key]);
  }
  if (typeof server.label !== 'string' || server.label.trim() === '') {
    throw fail(422, 'validation_error', 'Field "label" is required');
  }
}

function newServer(fields) {
  const now = new Date().toISOString();
  return {
    id: randomUUID(),
    app_key: null,
    auth_required: false,
    last_error: null,
    enabled: true,
    created_at: now,
    updated_at: now,
    ...fields,
  };
}

function findServer(entry, id) {
  const server = entry.servers.find((s) => s.id === id);
  if (server) return server;
  for (const app of entry.apps.values()) if (app.id === id) return app;
  throw fail(404, 'not_found', 'MCP connection not found');
}

function catalogueApp(ctx, key) {
  const app = mcpOf(ctx.state).catalogue.find((a) => a.app_key === key);
  if (!app) throw fail(404, 'not_found', 'Managed app not found');
  return app;
}

function appRecord(app, entry) {
  const connection = entry.apps.get(app.app_key);
  return {
    app_key: app.app_key,
    label: app.label,
    transport: 'streamable_http',
    url: managedUrl(app.app_key),
    connection: connection ? publicRecord(connection) : null,
  };
}

function connectApp(entry, app, { signIn }) {
  const previous = entry.apps.get(app.app_key);
  const connection = newServer({
    ...(previous ? { id: previous.id, created_at: previous.created_at } : {}),
    app_key: app.app_key,
    label: app.label,
    transport: 'streamable_http',
    url: managedUrl(app.app_key),
    auth_required: signIn,
  });
  entry.apps.set(app.app_key, connection);
  return connection;
}

/** POST /__control/mcp: seeds servers (with stored values) and app connections. */
export function configureMcp(state, body) {
  const data = mcpOf(state);
  const users =
    typeof body.email === 'string'
      ? [state.findUserByEmail(body.email)].filter(Boolean)
      : state.snapshot().users.map(({ id }) => state.userById(id));
  if (typeof body.email === 'string' && users.length === 0) throw fail(400, 'invalid_control', 'unknown user');
  if (Array.isArray(body.extraApps)) {
    data.catalogue = [
      ...MANAGED_APPS.map((app) => ({ ...app })),
      ...body.extraApps.map((app) => ({ signIn: false, ...app })),
    ];
  }
  for (const user of users) {
    const entry = userData(state, user.id);
    if (Array.isArray(body.servers)) {
      entry.servers = body.servers.map((server) => newServer(structuredClone(server)));
    }
    if (body.apps && typeof body.apps === 'object') {
      entry.apps.clear();
      for (const [key, connection] of Object.entries(body.apps)) {
        const app = data.catalogue.find((a) => a.app_key === key);
        if (!app) throw fail(400, 'invalid_control', `unknown app ${key}`);
        entry.apps.set(key, newServer({ app_key: key, label: app.label, transport: 'streamable_http', url: managedUrl(key), ...connection }));
      }
    }
  }
  const first = users[0] ? userData(state, users[0].id) : null;
  return {
    servers: first ? first.servers.map(publicRecord) : [],
    githubToken: first?.githubToken ? 'stored' : null,
  };
}

const userEntry = (ctx) => userData(ctx.state, requireUser(ctx).id);

export const mcpRoutes = [
  {
    method: 'GET',
    path: '/integrations/mcp/apps',
    handler: (ctx) => {
      const entry = userEntry(ctx);
      return { body: mcpOf(ctx.state).catalogue.map((app) => appRecord(app, entry)) };
    },
  },
  {
    method: 'POST',
    path: '/integrations/mcp/apps/github/token',
    handler: (ctx) => {
      const entry = userEntry(ctx);
      const body = requireBody(ctx);
      const token = body.token;
      if (typeof token !== 'string' || !GITHUB_TOKEN.test(token)) {
        throw fail(422, 'validation_error', 'Token is not a GitHub personal access token');
      }
      entry.githubToken = token;
      const app = catalogueApp(ctx, 'github');
      connectApp(entry, app, { signIn: false });
      return { body: appRecord(app, entry) };
    },
  },
  {
    method: 'POST',
    path: '/integrations/mcp/apps/:key',
    handler: (ctx) => {
      const entry = userEntry(ctx);
      const app = catalogueApp(ctx, ctx.params.key);
      if (app.app_key === 'github') {
        throw fail(422, 'validation_error', 'GitHub connects with a personal access token');
      }
      connectApp(entry, app, { signIn: app.signIn });
      return { body: appRecord(app, entry) };
    },
  },
  {
    method: 'DELETE',
    path: '/integrations/mcp/apps/:key',
    handler: (ctx) => {
      const entry = userEntry(ctx);
      const app = catalogueApp(ctx, ctx.params.key);
      entry.apps.delete(app.app_key);
      if (app.app_key === 'github') entry.githubToken = null;
      return { status: 204 };
    },
  },
  {
    method: 'GET',
    path: '/integrations/mcp',
    handler: (ctx) => ({ body: userEntry(ctx).servers.map(publicRecord) }),
  },
  {
    method: 'POST',
    path: '/integrations/mcp',
    handler: (ctx) => {
      const entry = userEntry(ctx);
      const body = requireBody(ctx);
      for (const key of ['label', 'transport']) {
        if (typeof body[key] !== 'string') throw fail(422, 'validation_error', `Field "${key}" is required`);
      }
      if (typeof body.enabled !== 'boolean') throw fail(422, 'validation_error', 'Field "enabled" is required');
      const server = newServer({});
      applyFields(server, body);
      entry.servers.push(server);
      return { status: 201, body: publicRecord(server) };
    },
  },
  {
    method: 'PATCH',
    path: '/integrations/mcp/:id',
    handler: (ctx) => {
      const entry = userEntry(ctx);
      const body = requireBody(ctx);
      const server = findServer(entry, ctx.params.id);
      const draft = structuredClone(server);
      applyFields(draft, body);
      Object.assign(server, draft, { updated_at: new Date().toISOString() });
      return { body: publicRecord(server) };
    },
  },
  {
    method: 'DELETE',
    path: '/integrations/mcp/:id',
    handler: (ctx) => {
      const entry = userEntry(ctx);
      const server = findServer(entry, ctx.params.id);
      entry.servers = entry.servers.filter((s) => s !== server);
      return { status: 204 };
    },
  },
  {
    method: 'POST',
    path: '/integrations/mcp/:id/auth-url',
    handler: (ctx) => {
      const server = findServer(userEntry(ctx), ctx.params.id);
      return startAuthorization(ctx, 'mcp', (body) => {
        if (body.code_challenge_method !== 'S256') {
          throw fail(422, 'validation_error', 'code_challenge_method must be S256');
        }
        if (typeof body.code_challenge !== 'string' || body.code_challenge === '') {
          throw fail(422, 'validation_error', 'Field "code_challenge" is required');
        }
        return { codeChallenge: body.code_challenge, connectionId: server.id };
      });
    },
  },
  {
    method: 'POST',
    path: '/integrations/mcp/:id/exchange',
    handler: (ctx) => {
      const user = requireUser(ctx);
      const entry = userData(ctx.state, user.id);
      const body = requireBody(ctx);
      const server = findServer(entry, ctx.params.id);
      const field = (key) => {
        if (typeof body[key] !== 'string' || body[key] === '') {
          throw fail(422, 'validation_error', `Field "${key}" is required`);
        }
        return body[key];
      };
      const grant = takeCode(dataOf(ctx.state), {
        code: field('code'),
        state: field('state'),
        redirectUri: field('redirect_uri'),
        provider: 'mcp',
      });
      const challenge = createHash('sha256').update(field('code_verifier'), 'ascii').digest('base64url');
      if (grant.userId !== user.id || grant.connectionId !== server.id || challenge !== grant.codeChallenge) {
        throw fail(400, 'invalid_grant', 'Code verifier does not match');
      }
      Object.assign(server, { auth_required: false, last_error: null, updated_at: new Date().toISOString() });
      return { body: publicRecord(server) };
    },
  },
];
