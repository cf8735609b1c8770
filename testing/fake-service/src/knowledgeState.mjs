// The knowledge base of the fake: documents, file assets, secret folders,
// pinned applications, file-drop batches and the numbered event log that the
// knowledge-event socket replays. Rebuilt whole by a reset.
import { createHash, randomBytes, randomUUID } from 'node:crypto';

const now = () => new Date().toISOString();
const newRevision = () => `rev-${randomBytes(9).toString('base64url')}`;
const sha256 = (text) => createHash('sha256').update(text).digest('hex');

export const DEFAULT_DROP_SCRIPT = ['queued', 'processing', 'completed'];
export const DROP_END_STATUSES = new Set(['completed', 'partial_failed', 'failed']);
const MAX_EVENTS = 100_000;

// The smallest valid PNG (one transparent pixel) and a one-page PDF.
const PNG_BYTES = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);
const PDF_TEXT = [
  '%PDF-1.4',
  '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj',
  '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj',
  '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj',
  'trailer << /Root 1 0 R >>',
  '%%EOF',
  '',
].join('\n');

const DEFAULT_DOCUMENTS = [
  { path: '~/raw/welcome.md', title: 'Welcome', content: '# Welcome\n\nNotes for the **team**.\n' },
  {
    path: '~/raw/board.html',
    title: 'Board',
    content:
      '<!doctype html>\n<html><body><h1>Board</h1><main data-sync-root><p>Edit me</p></main></body></html>\n',
    metadata: { live_sync: true },
  },
  {
    path: '~/raw/quarterly-deck.md',
    title: 'Quarterly deck',
    content: '---\ndeck: reveal\ntitle: Quarterly\n---\n# First slide\n\n---\n\n# Second slide\n',
  },
  { path: '~/raw/numbers.csv', title: 'numbers.csv', content: 'name,value\nalpha,1\nbeta,2\n' },
];
const DEFAULT_ASSETS = [
  { path: '~/raw/pixel.png', contentType: 'image/png', bytes: PNG_BYTES },
  { path: '~/raw/report.pdf', contentType: 'application/pdf', bytes: Buffer.from(PDF_TEXT) },
  { path: '~/raw/numbers.csv', contentType: 'text/csv', bytes: Buffer.from('name,value\nalpha,1\nbeta,2\n') },
];
export const INACTIVE_USER = { email: 'ina@example.test', full_name: 'Ina Inactive', role: 'member', is_active: false };

export function parentOf(path) {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? '' : path.slice(0, cut);
}
const lastSegment = (path) => path.slice(path.lastIndexOf('/') + 1);

export function createKnowledgeState({ users, seeded = true }) {
  const documents = new Map(); // path -> Document
  const assets = new Map(); // path -> { contentType, bytes, updated_at }
  const folders = []; // folder records with members
  const generated = new Map(); // tree path -> count of made-up entries
  const pins = new Map(); // user id -> list
  const batches = new Map(); // batch id -> { record, owner, parts, step, script, token-free log }
  const idempotency = new Map(); // `${userId}:${key}` -> batch id
  let events = [];
  let nextEventId = 1;
  let dropScript = DEFAULT_DROP_SCRIPT;
  const listeners = new Set();

  const k = {
    liveSyncBumpsRevision: false,

    onEvent(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    /** Numbers and keeps one event; tells the sockets unless held back. */
    logEvent(fields, { broadcast = true } = {}) {
      const event = {
        type: 'knowledge.event',
        event_id: fields.event_id ?? nextEventId,
        event_type: fields.event_type ?? 'knowledge.file_changed',
        action: fields.action ?? 'changed',
        path: fields.path ?? '',
        parent_path: fields.parent_path === undefined ? parentOf(fields.path ?? '') || null : fields.parent_path,
        payload: fields.payload ?? {},
        created_at: fields.created_at ?? now(),
      };
      if (typeof event.event_id === 'number' && event.event_id >= nextEventId) nextEventId = event.event_id + 1;
      events.push(event);
      if (events.length > MAX_EVENTS) events = events.slice(-MAX_EVENTS);
      if (broadcast) for (const listener of listeners) listener(event);
      return event;
    },
    eventsAfter(afterId) {
      return events.filter((e) => Number(e.event_id) > afterId);
    },
    events: () => events,

    putDocument({ path, title, content = '', metadata = null, revision }) {
      const existing = documents.get(path);
      const stamp = now();
      const doc = {
        id: existing?.id ?? randomUUID(),
        path,
        title: title ?? existing?.title ?? lastSegment(path),
        content: String(content),
        revision: revision ?? newRevision(),
        createdAt: existing?.createdAt ?? stamp,
        updatedAt: stamp,
        metadata: metadata ?? existing?.metadata ?? null,
      };
      documents.set(path, doc);
      return doc;
    },
    document: (path) => documents.get(path) ?? null,
    /** treeContentType lets the tree list another type than the bytes are served with. */
    putAsset({ path, contentType = 'application/octet-stream', treeContentType, bytes, base64, text }) {
      const body = bytes ?? (base64 !== undefined ? Buffer.from(base64, 'base64') : Buffer.from(String(text ?? '')));
      assets.set(path, { contentType, treeContentType: treeContentType ?? contentType, bytes: body, updated_at: now() });
    },
    asset: (path) => assets.get(path) ?? null,

    /** A save from a window: compare-and-set on the revision. */
    updateDocument(path, { content, revision, metadata, origin }) {
      const doc = documents.get(path);
      if (!doc) return { missing: true };
      if (revision !== doc.revision) return { stale: true };
      const saved = k.putDocument({ path, content, metadata: metadata ?? doc.metadata });
      const payload = { source: 'user' };
      if (typeof origin === 'string') payload.origin = origin;
      k.logEvent({ action: 'updated', path, payload });
      return {
        result: {
          id: saved.id,
          path,
          revision: saved.revision,
          content_sha256: sha256(saved.content),
          source: 'user',
          metadata: saved.metadata,
        },
      };
    },
    /** A change made outside any window (an agent, another client). */
    changeElsewhere({ path, content, source = 'agent', origin }) {
      const doc = documents.get(path);
      const saved = k.putDocument({ path, content: content ?? doc?.content ?? '', title: doc?.title });
      const payload = { source };
      if (origin !== undefined) payload.origin = origin;
      const event = k.logEvent({ action: doc ? 'updated' : 'created', path, payload });
      return { document: saved, event };
    },
    setLiveSync(path, enabled) {
      const doc = documents.get(path);
      if (!doc) return null;
      doc.metadata = { ...(doc.metadata ?? {}), live_sync: enabled };
      if (k.liveSyncBumpsRevision) doc.revision = newRevision();
      return { id: doc.id, path, revision: doc.revision, live_sync: enabled };
    },

    /** One level of the tree below a path; a secret folder's code lists its files. */
    tree(root) {
      const folder = folders.find((f) => f.code === root);
      const base = folder ? `folders/${folder.code}` : root;
      const prefix = base === '' ? '' : `${base}/`;
      const entries = new Map();
      const add = (path, fileInfo) => {
        if (!path.startsWith(prefix) || path === base) return;
        const rest = path.slice(prefix.length);
        const cut = rest.indexOf('/');
        const name = cut < 0 ? rest : rest.slice(0, cut);
        const entryPath = `${prefix}${name}`;
        if (cut >= 0) {
          if (!entries.has(entryPath)) entries.set(entryPath, { name, path: entryPath, type: 'directory' });
        } else {
          entries.set(entryPath, { name, path: entryPath, type: 'file', ...fileInfo });
        }
      };
      for (const doc of documents.values()) {
        add(doc.path, { size_bytes: Buffer.byteLength(doc.content), updated_at: doc.updatedAt, content_type: null });
      }
      for (const [path, a] of assets) {
        add(path, { type: 'file_asset', size_bytes: a.bytes.length, updated_at: a.updated_at, content_type: a.treeContentType });
      }
      const list = [...entries.values()].sort((a, b) => a.path.localeCompare(b.path));
      const count = generated.get(root) ?? 0;
      for (let i = 0; i < count; i += 1) {
        const name = `item-${String(i + 1).padStart(5, '0')}.md`;
        list.push({ name, path: `${prefix}${name}`, type: 'file', size_bytes: 16, updated_at: null, content_type: null });
      }
      return { root, entries: list };
    },
    generateTree(path, count) {
      generated.set(path, count);
    },

    // Reads of one knowledge path that fail or answer late, for tree, document and asset reads.
    faults: new Map(),
    setFault(path, fault) {
      if (fault === null) k.faults.delete(path);
      else k.faults.set(path, { status: fault.status ?? null, ms: fault.ms ?? 0, times: fault.times ?? -1 });
    },
    /** The fault for a read of this path, used up by one. */
    takeFault(path) {
      const fault = k.faults.get(path);
      if (!fault) return null;
      if (fault.times > 0) fault.times -= 1;
      if (fault.times === 0) k.faults.delete(path);
      return fault;
    },

    // Secret folders. Each user sees the folders they belong to, with their own role.
    foldersFor(user) {
      return folders.filter((f) => f.members.some((m) => m.userId === user.id)).map((f) => k.folderView(f, user));
    },
    folderView(folder, user) {
      const own = folder.members.find((m) => m.userId === user.id);
      const { members, ...rest } = folder;
      return { ...rest, role: own?.role ?? 'reader', members: members.map((m) => ({ ...m })) };
    },
    folder: (id) => folders.find((f) => f.id === id) ?? null,
    createFolder(user, name, memberInputs = []) {
      const slug = String(name).toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'folder';
      const code = `${slug}-${randomBytes(3).toString('hex')}`;
      const folder = {
        id: randomUUID(),
        name: String(name),
        code,
        path: `folders/${code}`,
        status: 'active',
        murtavineProjectId: null,
        murtavineStoragePrefix: `folders/${code}/`,
        trashedAt: null,
        purgeAfter: null,
        members: [{ userId: user.id, email: user.email, role: 'admin' }],
      };
      for (const input of memberInputs) {
        const member = input.userId ? users.userById(input.userId) : users.findUserByEmail(input.email ?? '');
        if (member && member.id !== user.id) {
          folder.members.push({ userId: member.id, email: member.email, role: String(input.role ?? 'reader') });
        }
      }
      folders.push(folder);
      k.logEvent({ event_type: 'folder', action: 'created', path: folder.code, parent_path: null });
      return folder;
    },
    folderChanged(folder, action) {
      k.logEvent({ event_type: 'folder', action, path: folder.code, parent_path: null });
    },
    deleteFolder(folder) {
      folders.splice(folders.indexOf(folder), 1);
      k.folderChanged(folder, 'deleted');
    },
    /** A file stored in a secret folder lives below "folders/{code}/". */
    putFolderDocument(folder, name, content) {
      const path = `folders/${folder.code}/${name}`;
      const doc = k.putDocument({ path, content });
      k.logEvent({ action: 'created', path, payload: { source: 'user' } });
      return doc;
    },

    // Pinned applications, per user, ordered by position.
    pinsOf(userId) {
      return [...(pins.get(userId) ?? [])].sort((a, b) => a.position - b.position);
    },
    upsertPin(userId, body) {
      const list = pins.get(userId) ?? [];
      pins.set(userId, list);
      const stamp = now();
      const existing = list.find((p) => p.path === body.path);
      const position =
        Number.isInteger(body.position) ? body.position : existing?.position ?? list.reduce((m, p) => Math.max(m, p.position + 1), 0);
      const pin = {
        id: existing?.id ?? randomUUID(),
        document_id: body.document_id ?? existing?.document_id ?? documents.get(body.path)?.id ?? null,
        path: String(body.path),
        title: String(body.title ?? lastSegment(String(body.path))),
        icon: String(body.icon ?? 'layout-dashboard'),
        position,
        created_at: existing?.created_at ?? stamp,
        updated_at: stamp,
      };
      if (existing) list.splice(list.indexOf(existing), 1, pin);
      else list.push(pin);
      return pin;
    },
    deletePin(userId, id) {
      const list = pins.get(userId) ?? [];
      const index = list.findIndex((p) => p.id === id);
      if (index < 0) return false;
      list.splice(index, 1);
      return true;
    },

    // File drops: each batch steps through the status script, one step per status request.
    setDropScript(script) {
      dropScript = Array.isArray(script) && script.length > 0 ? script : DEFAULT_DROP_SCRIPT;
    },
    batchForKey: (userId, key) => (key ? (batches.get(idempotency.get(`${userId}:${key}`)) ?? null) : null),
    createBatch(user, { parts, scope, destination_path, idempotency_key }) {
      const stamp = now();
      const fileParts = parts.filter((p) => p.name === 'files' && p.filename !== undefined);
      const batch = {
        owner: user.id,
        parts,
        script: dropScript,
        step: 0,
        files: fileParts,
        record: {
          batch_id: `drop-${randomUUID()}`,
          status: 'queued',
          scope: scope ?? 'private',
          destination_path: destination_path ?? '~/raw',
          files: [],
          created_at: stamp,
          updated_at: stamp,
        },
      };
      batch.record.files = fileParts.map((p) => ({
        id: randomUUID(),
        filename: p.filename,
        original_filename: p.filename,
        name: null,
        status: 'queued',
        path: null,
        raw_path: null,
        error: null,
        error_message: null,
        error_code: null,
        size_bytes: p.size,
        content_type: p.type,
      }));
      batches.set(batch.record.batch_id, batch);
      if (idempotency_key) idempotency.set(`${user.id}:${idempotency_key}`, batch.record.batch_id);
      k.applyStep(batch);
      return batch;
    },
    batch: (id) => batches.get(id) ?? null,
    batches: () => [...batches.values()],
    /** Moves a batch to its next scripted step; answers a failure the step asks for. */
    advanceBatch(batch) {
      batch.step = Math.min(batch.step + 1, batch.script.length - 1);
      return k.applyStep(batch);
    },
    applyStep(batch) {
      const raw = batch.script[batch.step];
      const step = typeof raw === 'string' ? { status: raw } : (raw ?? {});
      if (step.fail) return { fail: step.fail };
      const record = batch.record;
      if (typeof step.status === 'string') record.status = step.status;
      record.updated_at = now();
      record.files.forEach((file, i) => {
        const override = Array.isArray(step.files) ? step.files[i] : undefined;
        const status = override?.status ?? (DROP_END_STATUSES.has(record.status) ? 'completed' : record.status);
        Object.assign(file, override ?? {}, { status });
        if (status === 'completed' && file.path === null) k.fileDropped(batch, file, i);
      });
      if (step.withoutFiles) return { record: { ...record, files: undefined } };
      return { record };
    },
    fileDropped(batch, file, index) {
      const part = batch.files[index];
      file.path = `${batch.record.destination_path}/${file.filename}`;
      k.putDocument({ path: file.path, title: file.filename, content: part.text ?? '' });
      k.logEvent({ action: 'created', path: file.path, payload: { source: 'file_drop' } });
    },
  };

  if (!seeded) return k;
  for (const doc of DEFAULT_DOCUMENTS) k.putDocument(doc);
  for (const asset of DEFAULT_ASSETS) k.putAsset(asset);
  const ada = users.findUserByEmail('ada@example.test');
  const max = users.findUserByEmail('max@example.test');
  if (ada) {
    const finance = k.createFolder(ada, 'Finance', max ? [{ userId: max.id, role: 'reader' }] : []);
    k.putDocument({ path: `folders/${finance.code}/budget.md`, content: '# Budget\n' });
  }
  if (!users.findUserByEmail(INACTIVE_USER.email)) {
    users.addUser({ ...INACTIVE_USER, password: randomBytes(12).toString('base64url') });
  }
  // The seed is the starting point, not history: the log starts empty.
  events = [];
  nextEventId = 1;
  return k;
}
