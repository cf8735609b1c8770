// Subsystem 4 of the service: the knowledge tree, documents and file assets,
// secret folders and their members, pinned applications and file drops, with
// the test controls below "/__control/knowledge/". Document paths are taken
// from the raw request target and decoded one segment at a time, so "." and
// ".." (also "%2e%2e") reach the handler as sent and are refused here.
import { fail } from '../http.mjs';
import { createKnowledgeState } from '../knowledgeState.mjs';
import { createKnowledgeEvents, KNOWLEDGE_EVENTS_PATH } from '../knowledgeEvents.mjs';
import { deckDocument } from '../decks.mjs';
import { parseMultipart } from '../multipart.mjs';

export { KNOWLEDGE_EVENTS_PATH };
const MAX_TREE_ENTRIES = 100_000;
const MAX_FAULT_DELAY_MS = 30_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Applies a fault set for this knowledge path: a wait, then a failure status. */
async function applyFault(ctx, path) {
  const fault = ctx.knowledge.state.takeFault(path);
  if (!fault) return;
  if (fault.ms > 0) await sleep(fault.ms);
  if (fault.status !== null) throw fail(fault.status, fault.status === 404 ? 'not_found' : 'backend_error', 'Read failed');
}
const MAX_GENERATED_EVENTS = 100_000;

function requireUser({ state, token }) {
  const user = state.userForAccessToken(token);
  if (!user) throw fail(401, 'unauthorized', 'Not authenticated');
  return user;
}

/** A scoped path from its raw, percent-encoded form, checked one segment at a time. */
export function decodeDocumentPath(rawPath) {
  const segments = rawPath.split('/').map((segment) => {
    let decoded;
    try {
      decoded = decodeURIComponent(segment);
    } catch {
      throw fail(400, 'invalid_path', 'Path is not valid percent-encoding');
    }
    if (decoded === '.' || decoded === '..') throw fail(400, 'invalid_path', 'Dot path segments are not allowed');
    if (decoded.includes('/')) throw fail(400, 'invalid_path', 'A path segment may not hold "/"');
    return decoded;
  });
  return segments.filter((s) => s !== '').join('/');
}

function documentOf(ctx) {
  const path = decodeDocumentPath(ctx.rawParams.path);
  const doc = ctx.knowledge.state.document(path);
  if (!doc) throw fail(404, 'not_found', 'Document not found');
  return doc;
}

function folderForAdmin(ctx) {
  const user = requireUser(ctx);
  const folder = ctx.knowledge.state.folder(ctx.params.folderId);
  if (!folder || !folder.members.some((m) => m.userId === user.id)) throw fail(404, 'not_found', 'Folder not found');
  if (folder.members.find((m) => m.userId === user.id)?.role !== 'admin') {
    throw fail(403, 'forbidden', 'Only a folder admin may change it');
  }
  return { user, folder };
}

function objectBody(ctx) {
  const body = ctx.json();
  if (body === null || typeof body !== 'object' || Array.isArray(body)) {
    throw fail(422, 'validation_failed', 'Body must be a JSON object');
  }
  return body;
}

const text = (value, what) => {
  if (typeof value !== 'string') throw fail(422, 'validation_failed', `${what} must be a string`);
  return value;
};

export const knowledgeRoutes = [
  {
    method: 'GET',
    path: '/knowledge/tree',
    handler: async (ctx) => {
      requireUser(ctx);
      const path = ctx.url.searchParams.get('path') ?? '';
      if (path.split('/').some((s) => s === '.' || s === '..')) {
        throw fail(400, 'invalid_path', 'Dot path segments are not allowed');
      }
      await applyFault(ctx, path);
      return { body: ctx.knowledge.state.tree(path) };
    },
  },
  {
    method: 'POST',
    path: '/knowledge/documents/brain-handoff',
    handler: (ctx) => {
      requireUser(ctx);
      const body = objectBody(ctx);
      const path = text(body.path, 'path');
      if (!ctx.knowledge.state.document(path)) throw fail(404, 'not_found', 'Document not found');
      return { body: { conversation_id: `handoff-${path.length}-${Date.now()}` } };
    },
  },
  {
    method: 'PUT',
    path: '/knowledge/documents/:path*/update',
    handler: (ctx) => {
      requireUser(ctx);
      const doc = documentOf(ctx);
      const body = objectBody(ctx);
      const outcome = ctx.knowledge.state.updateDocument(doc.path, {
        content: text(body.content, 'content'),
        revision: text(body.revision, 'revision'),
        metadata: body.metadata ?? undefined,
        origin: typeof body.origin === 'string' ? body.origin : undefined,
      });
      if (outcome.stale) return { status: 409, body: { error: { code: 'stale_revision' } } };
      return { body: outcome.result };
    },
  },
  {
    method: 'PUT',
    path: '/knowledge/documents/:path*/live-sync',
    handler: (ctx) => {
      requireUser(ctx);
      const doc = documentOf(ctx);
      const body = objectBody(ctx);
      if (typeof body.enabled !== 'boolean') throw fail(422, 'validation_failed', 'enabled must be a boolean');
      return { body: ctx.knowledge.state.setLiveSync(doc.path, body.enabled) };
    },
  },
  {
    method: 'GET',
    path: '/knowledge/documents/:path*',
    handler: async (ctx) => {
      requireUser(ctx);
      await applyFault(ctx, decodeDocumentPath(ctx.rawParams.path));
      return { body: documentOf(ctx) };
    },
  },
  {
    method: 'GET',
    path: '/knowledge/file-assets/:path*/content',
    handler: async (ctx) => {
      requireUser(ctx);
      const path = decodeDocumentPath(ctx.rawParams.path);
      await applyFault(ctx, path);
      const asset = ctx.knowledge.state.asset(path);
      if (asset) return { bytes: asset.bytes, contentType: asset.contentType };
      const doc = ctx.knowledge.state.document(path);
      if (!doc) throw fail(404, 'not_found', 'File not found');
      return { bytes: Buffer.from(doc.content), contentType: 'text/plain; charset=utf-8' };
    },
  },
  {
    method: 'GET',
    path: '/knowledge/folders',
    handler: (ctx) => ({ body: { folders: ctx.knowledge.state.foldersFor(requireUser(ctx)) } }),
  },
  {
    method: 'POST',
    path: '/knowledge/folders',
    handler: (ctx) => {
      const user = requireUser(ctx);
      const body = objectBody(ctx);
      const name = text(body.name, 'name').trim();
      if (name === '') throw fail(422, 'validation_failed', 'Folder name is required');
      const members = Array.isArray(body.members) ? body.members : [];
      const folder = ctx.knowledge.state.createFolder(user, name, members);
      return { status: 201, body: ctx.knowledge.state.folderView(folder, user) };
    },
  },
  {
    method: 'PATCH',
    path: '/knowledge/folders/:folderId',
    handler: (ctx) => {
      const { user, folder } = folderForAdmin(ctx);
      const name = text(objectBody(ctx).name, 'name').trim();
      if (name === '') throw fail(422, 'validation_failed', 'Folder name is required');
      folder.name = name;
      ctx.knowledge.state.folderChanged(folder, 'renamed');
      return { body: ctx.knowledge.state.folderView(folder, user) };
    },
  },
  {
    method: 'DELETE',
    path: '/knowledge/folders/:folderId',
    handler: (ctx) => {
      const { folder } = folderForAdmin(ctx);
      ctx.knowledge.state.deleteFolder(folder);
      return { status: 204 };
    },
  },
  // "by-email" comes before {userId}, so it is never taken for a user id.
  {
    method: 'PUT',
    path: '/knowledge/folders/:folderId/members/by-email',
    handler: (ctx) => {
      const { user, folder } = folderForAdmin(ctx);
      const body = objectBody(ctx);
      const email = text(body.email, 'email').trim();
      const role = text(body.role, 'role');
      const member = ctx.state.findUserByEmail(email);
      if (!member) throw fail(422, 'validation_failed', `No workspace user has the address ${email}`);
      const existing = folder.members.find((m) => m.userId === member.id);
      if (existing) existing.role = role;
      else folder.members.push({ userId: member.id, email: member.email, role });
      ctx.knowledge.state.folderChanged(folder, 'member_added');
      return { body: ctx.knowledge.state.folderView(folder, user) };
    },
  },
  {
    method: 'PUT',
    path: '/knowledge/folders/:folderId/members/:userId',
    handler: (ctx) => {
      const { user, folder } = folderForAdmin(ctx);
      const role = text(objectBody(ctx).role, 'role');
      const member = folder.members.find((m) => m.userId === ctx.params.userId);
      if (!member) throw fail(404, 'not_found', 'Member not found');
      member.role = role;
      ctx.knowledge.state.folderChanged(folder, 'member_updated');
      return { body: ctx.knowledge.state.folderView(folder, user) };
    },
  },
  {
    method: 'DELETE',
    path: '/knowledge/folders/:folderId/members/:userId',
    handler: (ctx) => {
      const { folder } = folderForAdmin(ctx);
      const index = folder.members.findIndex((m) => m.userId === ctx.params.userId);
      if (index < 0) throw fail(404, 'not_found', 'Member not found');
      folder.members.splice(index, 1);
      ctx.knowledge.state.folderChanged(folder, 'member_removed');
      return { status: 204 };
    },
  },
  {
    method: 'GET',
    path: '/pinned-applications',
    handler: (ctx) => ({ body: { applications: ctx.knowledge.state.pinsOf(requireUser(ctx).id) } }),
  },
  {
    method: 'PUT',
    path: '/pinned-applications/by-target',
    handler: (ctx) => {
      const user = requireUser(ctx);
      const body = objectBody(ctx);
      text(body.path, 'path');
      return { body: ctx.knowledge.state.upsertPin(user.id, body) };
    },
  },
  {
    method: 'DELETE',
    path: '/pinned-applications/:id',
    handler: (ctx) => {
      const user = requireUser(ctx);
      if (!ctx.knowledge.state.deletePin(user.id, ctx.params.id)) throw fail(404, 'not_found', 'Pinned application not found');
      return { status: 204 };
    },
  },
  {
    method: 'POST',
    path: '/file-drops',
    handler: async (ctx) => {
      const user = requireUser(ctx);
      const parts = parseMultipart(ctx.req.headers, ctx.rawBody);
      const field = (name) => parts.find((p) => p.name === name && p.filename === undefined)?.value;
      const key = field('idempotency_key');
      const state = ctx.knowledge.state;
      ctx.knowledge.dropLog.push({ parts, authorization: ctx.token !== null, at: Date.now() });
      const known = state.batchForKey(user.id, key);
      if (known) return { body: known.record };
      const batch = state.createBatch(user, {
        parts,
        scope: field('scope'),
        destination_path: field('destination_path'),
        idempotency_key: key,
      });
      return { body: batch.record };
    },
  },
  {
    method: 'GET',
    path: '/file-drops/:batchId',
    handler: (ctx) => {
      const user = requireUser(ctx);
      const batch = ctx.knowledge.state.batch(ctx.params.batchId);
      if (!batch || batch.owner !== user.id) throw fail(404, 'not_found', 'File drop not found');
      const step = ctx.knowledge.state.advanceBatch(batch);
      if (step.fail) return { status: Number(step.fail.status ?? 500), body: step.fail.body ?? null };
      return { body: step.record };
    },
  },
];

/** The knowledge half of the fake: its state, its socket and its controls. */
export function createKnowledge({ getState, seeded = true }) {
  const knowledge = {
    state: null,
    dropLog: [],
    events: null,
  };
  knowledge.events = createKnowledgeEvents({ getState, getKnowledge: () => knowledge.state });

  function reset() {
    knowledge.state = createKnowledgeState({ users: getState(), seeded });
    knowledge.dropLog = [];
    knowledge.events.reset();
  }

  function seed(body) {
    const state = knowledge.state;
    for (const doc of Array.isArray(body.documents) ? body.documents : []) state.putDocument(doc);
    for (const deck of Array.isArray(body.decks) ? body.decks : []) state.putDocument(deckDocument(deck));
    for (const asset of Array.isArray(body.assets) ? body.assets : []) state.putAsset(asset);
    for (const user of Array.isArray(body.users) ? body.users : []) getState().addUser(user);
    const owner = getState().findUserByEmail(body.folderOwner ?? 'ada@example.test');
    const made = [];
    for (const folder of Array.isArray(body.folders) ? body.folders : []) {
      if (!owner) break;
      const record = state.createFolder(owner, folder.name ?? 'Folder', folder.members ?? []);
      for (const file of folder.files ?? []) state.putFolderDocument(record, file.name, file.content ?? '');
      made.push(state.folderView(record, owner));
    }
    return { folders: made };
  }

  /** Controls below /__control/knowledge/; undefined for an unknown name. */
  function handleControl(method, name, body) {
    const state = knowledge.state;
    switch (`${method} ${name}`) {
      case 'POST seed':
        return seed(body);
      case 'POST change': {
        if (typeof body.path !== 'string') throw fail(400, 'invalid_control', 'path is required');
        const { document, event } = state.changeElsewhere(body);
        return { revision: document.revision, event };
      }
      case 'POST events': {
        const count = Number.isInteger(body.count) ? Math.min(body.count, MAX_GENERATED_EVENTS) : 0;
        const logged = [];
        for (let i = 0; i < count; i += 1) {
          logged.push(
            state.logEvent(
              { path: body.path ?? `~/raw/generated-${i + 1}.md`, action: 'updated', payload: { source: 'agent' } },
              { broadcast: body.broadcast !== false },
            ),
          );
        }
        for (const event of Array.isArray(body.events) ? body.events : []) {
          logged.push(state.logEvent(event, { broadcast: body.broadcast !== false }));
        }
        return { logged: logged.length, last_event_id: logged.at(-1)?.event_id ?? null };
      }
      case 'GET events':
        return state.events();
      case 'POST send':
        return { sent: knowledge.events.push(body) };
      case 'POST drop':
        return { dropped: knowledge.events.drop(body.code !== undefined ? body : null) };
      case 'POST refuse':
        return { refuse: knowledge.events.refuse(body.count) };
      case 'POST session':
        return knowledge.events.configure(body);
      case 'GET sockets':
        return knowledge.events.sockets();
      case 'GET upgrades':
        return knowledge.events.upgrades();
      case 'POST tree': {
        const count = Number.isInteger(body.count) ? Math.min(Math.max(body.count, 0), MAX_TREE_ENTRIES) : 0;
        state.generateTree(String(body.path ?? '~/raw'), count);
        return { count };
      }
      case 'POST faults': {
        if (typeof body.path !== 'string') throw fail(400, 'invalid_control', 'path is required');
        const ms = Number(body.ms ?? 0);
        if (!Number.isFinite(ms) || ms < 0 || ms > MAX_FAULT_DELAY_MS) throw fail(400, 'invalid_control', 'ms is out of range');
        const status = body.status === undefined || body.status === null ? null : Number(body.status);
        if (status !== null && !(Number.isInteger(status) && status >= 400 && status <= 599)) {
          throw fail(400, 'invalid_control', 'status must be an HTTP failure status');
        }
        state.setFault(body.path, body.clear === true ? null : { status, ms, times: Number.isInteger(body.times) ? body.times : -1 });
        return { ok: true };
      }
      case 'POST file-drops':
        state.setDropScript(body.script);
        return { ok: true };
      case 'GET file-drops':
        return knowledge.dropLog;
      case 'POST documents':
        if (typeof body.liveSyncBumpsRevision === 'boolean') state.liveSyncBumpsRevision = body.liveSyncBumpsRevision;
        return { liveSyncBumpsRevision: state.liveSyncBumpsRevision };
      default:
        return undefined;
    }
  }

  reset();
  return {
    get state() {
      return knowledge.state;
    },
    get dropLog() {
      return knowledge.dropLog;
    },
    reset,
    handleControl,
    handleUpgrade: knowledge.events.handleUpgrade,
    close: () => knowledge.events.close(),
  };
}
