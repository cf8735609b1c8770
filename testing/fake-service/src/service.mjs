// The in-memory stand-in for the Murtavine service, below "/v1", with test
// controls below "/__control/" (never part of the real service).
import http from 'node:http';
import { answerPreflight, applyCors } from './cors.mjs';
import { HttpFailure, bearerToken, fail, parseJsonBody, readBody, sendJson, sendRaw } from './http.mjs';
import { createState } from './state.mjs';
import { authRoutes } from './routes/auth.mjs';
import { healthRoutes } from './routes/health.mjs';
import { answerPublicPdf, chatRoutes, configureChatUploads, PUBLIC_PDF_PREFIX } from './routes/chat.mjs';
import { AUTHORIZE_PATH, answerAuthorize, configureIntegrations, integrationRoutes } from './routes/integrations.mjs';
import { adminControl, adminRoutes } from './routes/admin.mjs';
import { CHAT_STREAM_PATH, createChatStream } from './chatStream.mjs';
import { createUpgradeDispatcher } from './upgrade.mjs';
import { createKnowledge, knowledgeRoutes, KNOWLEDGE_EVENTS_PATH } from './routes/knowledge.mjs';
import { createHub, HUB_PREFIX } from './hub.mjs';
import { configureMcp, mcpRoutes } from './routes/mcp.mjs';
import { createLiveDocuments, liveDocumentRoutes } from './routes/liveDocuments.mjs';
import { demoAnswer, demoSteer, seedDemo } from './demo/index.mjs';
import { readKeptSessions, writeKeptSessions } from './demo/keptSessions.mjs';

export const API_PREFIX = '/v1';
export const CONTROL_PREFIX = '/__control/';
const MAX_LOGGED_REQUESTS = 1000;
const MAX_DELAY_MS = 60_000;

// The live-document save comes before the knowledge routes, which it wraps.
const ROUTE_GROUPS = [healthRoutes, authRoutes, chatRoutes, liveDocumentRoutes, knowledgeRoutes, integrationRoutes, adminRoutes, mcpRoutes];

function compileRoute(route) {
  const names = [];
  const source = route.path
    .split('/')
    .map((part) => {
      if (part.startsWith(':')) {
        names.push(part.slice(1));
        return part.endsWith('*') ? '(.*)' : '([^/]+)';
      }
      return part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    })
    .join('/');
  return { ...route, names: names.map((n) => n.replace(/\*$/, '')), regex: new RegExp(`^${source}$`) };
}

function matchRoute(routes, method, path) {
  let pathMatched = false;
  for (const route of routes) {
    const m = route.regex.exec(path);
    if (!m) continue;
    pathMatched = true;
    if (route.method !== method) continue;
    const params = {};
    const rawParams = {};
    route.names.forEach((name, i) => {
      rawParams[name] = m[i + 1];
      params[name] = decodeURIComponent(m[i + 1]);
    });
    return { route, params, rawParams };
  }
  return { route: null, pathMatched };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function createFakeService(options = {}) {
  const routes = ROUTE_GROUPS.flat().map(compileRoute);
  const demo = options.demo === true;
  const initialOptions = options.registrationEnabled === undefined ? {} : { registrationEnabled: options.registrationEnabled };
  // The demo workspace brings its own people and files instead of the tests' fixtures.
  if (demo) initialOptions.defaultUsers = false;
  if (options.keptSessions) {
    initialOptions.onRefreshTokens = (pairs) => writeKeptSessions(options.keptSessions, pairs);
  }
  let state = createState(initialOptions);
  let failures = [];
  let delay = { ms: 0, remaining: 0 };
  // Matching requests wait, logged, until a release: a test sees the window "while the answer is out" for as long as it needs.
  let holds = [];
  let held = [];
  let requestLog = [];
  const sockets = new Set();
  const chatStream = createChatStream({
    getState: () => state,
    answerFor: demo ? demoAnswer : null,
    steerAnswer: demo ? demoSteer : null,
  });
  const knowledge = createKnowledge({ getState: () => state, seeded: !demo });
  const hub = createHub();
  const liveDocuments = createLiveDocuments();
  const seed = () => {
    if (demo) seedDemo({ state, knowledge: knowledge.state, chatStream });
  };
  seed();
  if (options.keptSessions) {
    for (const [token, email] of readKeptSessions(options.keptSessions)) state.adoptRefreshToken(token, email);
  }

  function releaseHeld() {
    const released = held.length;
    for (const resume of held) resume();
    held = [];
    return released;
  }

  function resetControls() {
    failures = [];
    delay = { ms: 0, remaining: 0 };
    holds = [];
    releaseHeld();
    requestLog = [];
  }

  /** Resolves once a release lets the request go on; at once when no hold matches it. */
  function takeHold(method, path) {
    const index = holds.findIndex(
      (h) => (h.path === undefined || h.path === path) && (h.method === undefined || h.method === method),
    );
    if (index < 0) return null;
    holds.splice(index, 1);
    return new Promise((resolve) => held.push(resolve));
  }

  function takeFailure(method, path) {
    const index = failures.findIndex(
      (f) => (f.path === undefined || f.path === path) && (f.method === undefined || f.method === method),
    );
    if (index < 0) return null;
    const failure = failures[index];
    failure.times -= 1;
    if (failure.times <= 0) failures.splice(index, 1);
    return failure;
  }

  function takeDelay() {
    if (delay.ms <= 0 || delay.remaining === 0) return 0;
    if (delay.remaining > 0) delay.remaining -= 1;
    return delay.ms;
  }

  async function handleControl(req, res, name, url) {
    const body = parseJsonBody(await readBody(req)) ?? {};
    if (typeof body !== 'object' || Array.isArray(body)) {
      throw fail(400, 'invalid_control', 'control body must be a JSON object');
    }
    if (name.startsWith('knowledge/')) {
      const answer = knowledge.handleControl(req.method, name.slice('knowledge/'.length), body);
      if (answer === undefined) throw fail(404, 'not_found', `unknown control ${req.method} ${name}`);
      return sendJson(res, 200, answer);
    }
    if (name === 'chat/uploads') return sendJson(res, 200, configureChatUploads(state, body));
    if (name.startsWith('chat/')) {
      const answer = chatStream.handleControl(req.method, name.slice('chat/'.length), body);
      if (answer === undefined) throw fail(404, 'not_found', `unknown control ${req.method} ${name}`);
      return sendJson(res, 200, answer);
    }
    if (name.startsWith('live/')) {
      const answer = liveDocuments.handleControl(req.method, name.slice('live/'.length), body);
      if (answer === undefined) throw fail(404, 'not_found', `unknown control ${req.method} ${name}`);
      return sendJson(res, 200, answer);
    }
    if (name === 'hub') return sendJson(res, 200, hub.control(req.method, body));
    if (name.startsWith('admin/')) {
      const answer = adminControl(state, req.method, name.slice('admin/'.length), body);
      if (answer === undefined) throw fail(404, 'not_found', `unknown control ${req.method} ${name}`);
      return sendJson(res, 200, answer);
    }
    switch (`${req.method} ${name}`) {
      case 'POST reset':
        state = createState({ ...initialOptions, ...body });
        resetControls();
        chatStream.reset();
        knowledge.reset();
        liveDocuments.reset();
        hub.reset();
        seed();
        return sendJson(res, 200, { ok: true });
      case 'POST fail': {
        const status = Number(body.status);
        if (!Number.isInteger(status) || status < 100 || status > 599) {
          throw fail(400, 'invalid_control', 'status must be an HTTP status');
        }
        const times = body.times === undefined ? 1 : Number(body.times);
        failures.push({
          status,
          body: body.body,
          path: body.path,
          method: body.method,
          times: Number.isInteger(times) && times > 0 ? times : 1,
        });
        return sendJson(res, 200, { ok: true });
      }
      case 'POST delay': {
        const ms = Number(body.ms);
        if (!Number.isFinite(ms) || ms < 0 || ms > MAX_DELAY_MS) {
          throw fail(400, 'invalid_control', `ms must be between 0 and ${MAX_DELAY_MS}`);
        }
        const count = body.count === undefined ? -1 : Number(body.count);
        delay = { ms, remaining: Number.isInteger(count) && count >= 0 ? count : -1 };
        return sendJson(res, 200, { ok: true });
      }
      case 'POST hold':
        holds.push({
          path: typeof body.path === 'string' ? body.path : undefined,
          method: typeof body.method === 'string' ? body.method : undefined,
        });
        return sendJson(res, 200, { ok: true });
      case 'POST release':
        return sendJson(res, 200, { released: releaseHeld() });
      case 'GET requests': {
        const path = url.searchParams.get('path');
        const method = url.searchParams.get('method');
        const entries = requestLog.filter(
          (e) => (path === null || e.path === path) && (method === null || e.method === method),
        );
        return sendJson(res, 200, entries);
      }
      case 'DELETE requests':
        requestLog = [];
        return sendJson(res, 200, { ok: true });
      case 'GET state':
        return sendJson(res, 200, state.snapshot());
      case 'POST state':
        state.configure(body);
        return sendJson(res, 200, state.snapshot());
      case 'POST session': {
        const user = state.findUserByEmail(String(body.email ?? ''));
        if (!user) throw fail(400, 'invalid_control', 'unknown user');
        return sendJson(res, 200, { tokens: state.issueTokens(user), user: state.publicUser(user) });
      }
      case 'POST integrations':
        return sendJson(res, 200, configureIntegrations(state, body));
      case 'POST mcp':
        return sendJson(res, 200, configureMcp(state, body));
      default:
        throw fail(404, 'not_found', `unknown control ${req.method} ${name}`);
    }
  }

  async function handleApi(req, res, url) {
    // Routed on the target as sent: URL parsing would resolve "." and ".." segments.
    const path = (req.url ?? '/').split('?')[0].slice(API_PREFIX.length) || '/';
    const rawBody = await readBody(req);
    const contentType = String(req.headers['content-type'] ?? '');
    const entry = {
      time: new Date().toISOString(),
      method: req.method,
      path,
      resolvedPath: url.pathname.slice(API_PREFIX.length) || '/',
      query: url.search,
      origin: req.headers.origin ?? null,
      authorization: bearerToken(req),
      contentType: contentType || null,
      body: contentType.includes('application/json') ? rawBody.toString('utf8') : null,
      bodyBytes: rawBody.length,
    };
    if (requestLog.length >= MAX_LOGGED_REQUESTS) requestLog.shift();
    requestLog.push(entry);

    const wait = takeDelay();
    if (wait > 0) await sleep(wait);
    const hold = takeHold(req.method, path);
    if (hold) await hold;

    const failure = takeFailure(req.method, path);
    if (failure) {
      return sendRaw(res, failure.status, failure.body);
    }

    const { route, params, rawParams, pathMatched } = matchRoute(routes, req.method, path);
    if (!route) {
      if (pathMatched) throw fail(405, 'method_not_allowed', 'Method not allowed');
      throw fail(404, 'not_found', 'Not found');
    }
    const ctx = {
      req,
      url,
      params,
      rawParams,
      state,
      chatStream,
      knowledge,
      liveDocuments,
      token: entry.authorization,
      rawBody,
      contentType,
      json: () => parseJsonBody(rawBody),
    };
    const result = await route.handler(ctx);
    if (result?.bytes) {
      res.writeHead(result.status ?? 200, { 'Content-Type': result.contentType, 'Content-Length': result.bytes.length });
      return res.end(result.bytes);
    }
    return sendJson(res, result?.status ?? 200, result?.body);
  }

  const server = http.createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? '/', 'http://127.0.0.1');
      if (req.method === 'OPTIONS') {
        return answerPreflight(req, res);
      }
      applyCors(req, res);
      if (url.pathname.startsWith(CONTROL_PREFIX)) {
        return await handleControl(req, res, url.pathname.slice(CONTROL_PREFIX.length), url);
      }
      if (url.pathname.startsWith(HUB_PREFIX)) {
        return await hub.handle(req, res, url.pathname.slice(HUB_PREFIX.length));
      }
      if (url.pathname === API_PREFIX || url.pathname.startsWith(`${API_PREFIX}/`)) {
        return await handleApi(req, res, url);
      }
      if (url.pathname.startsWith(PUBLIC_PDF_PREFIX) && req.method === 'GET') {
        const name = decodeURIComponent(url.pathname.slice(PUBLIC_PDF_PREFIX.length));
        requestLog.push({ time: new Date().toISOString(), method: 'GET', path: url.pathname, authorization: bearerToken(req) });
        const file = answerPublicPdf(state, name);
        res.writeHead(200, { 'Content-Type': file.contentType, 'Content-Length': file.bytes.length });
        return res.end(file.bytes);
      }
      if (url.pathname === AUTHORIZE_PATH && req.method === 'GET') {
        const page = answerAuthorize(state, url);
        if (page.location) return res.writeHead(page.status, { Location: page.location }).end();
        return res.writeHead(page.status, { 'Content-Type': 'text/html; charset=utf-8' }).end(page.html);
      }
      throw fail(404, 'not_found', 'Not found');
    } catch (error) {
      if (res.headersSent) {
        res.destroy();
        return;
      }
      if (error instanceof HttpFailure) {
        return sendRaw(res, error.status, error.body);
      }
      process.stderr.write(`fake service: unexpected failure: ${error?.stack ?? error}\n`);
      return sendJson(res, 500, { error: { code: 'internal', message: 'Internal error' }, detail: null });
    }
  });
  const upgrades = createUpgradeDispatcher(server);
  upgrades.register(KNOWLEDGE_EVENTS_PATH, (req, socket, head) => knowledge.handleUpgrade(req, socket, head, upgrades.refuse));
  upgrades.register(CHAT_STREAM_PATH, (req, socket, head) => chatStream.handleUpgrade(req, socket, head, upgrades.refuse));
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });

  return {
    server,
    get state() {
      return state;
    },
    listen(port = 0) {
      return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, '127.0.0.1', () => {
          server.off('error', reject);
          resolve(server.address().port);
        });
      });
    },
    close() {
      return new Promise((resolve) => {
        chatStream.close();
        knowledge.close();
        liveDocuments.release();
        holds = [];
        releaseHeld();
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      });
    },
  };
}
