import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import WebSocket from 'ws';
import { startService } from './helpers.mjs';

let fake;
let token;

const signIn = (email, password) => fake.signIn(email, password);

const authed = (path, init = {}) =>
  fake.api(path, { ...init, headers: { Authorization: `Bearer ${token}`, ...(init.headers ?? {}) } });
const json = (method, body) => ({ method, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

/** Sends the target exactly as written; fetch would resolve dot segments first. */
function rawGet(target) {
  const { port } = new URL(fake.base);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: target, headers: { Authorization: `Bearer ${token}` } });
    req.on('response', (res) => {
      let body = '';
      res.on('data', (c) => (body += c));
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('error', reject);
    req.setTimeout(5000, () => req.destroy(new Error('timed out')));
    req.end();
  });
}

/** A socket that collects every frame; next() waits for the next unread one. */
function openEvents({ origin } = {}) {
  const ws = new WebSocket(`${fake.base.replace('http:', 'ws:')}/v1/knowledge/events`, origin ? { origin } : {});
  const frames = [];
  const waiters = [];
  let read = 0;
  ws.on('message', (data) => {
    const text = data.toString();
    try {
      frames.push(JSON.parse(text));
    } catch {
      frames.push({ unparsed: text });
    }
    while (waiters.length > 0 && read < frames.length) waiters.shift()(frames[read++]);
  });
  const closed = new Promise((resolve) => ws.on('close', (code, reason) => resolve({ code, reason: String(reason) })));
  const opened = new Promise((resolve, reject) => {
    ws.on('open', resolve);
    ws.on('error', reject);
  });
  return {
    ws,
    opened,
    closed,
    next: () =>
      read < frames.length
        ? Promise.resolve(frames[read++])
        : new Promise((resolve, reject) => {
            const timer = setTimeout(() => reject(new Error('no frame in time')), 3000);
            waiters.push((f) => {
              clearTimeout(timer);
              resolve(f);
            });
          }),
    authenticate: (afterId, accessToken = token) =>
      ws.send(JSON.stringify({ type: 'authenticate', request_id: 'r1', access_token: accessToken, after_id: afterId })),
  };
}

function multipart(parts) {
  const boundary = 'murtavine-test';
  const chunks = [];
  for (const p of parts) {
    const disposition = p.filename === undefined ? '' : `; filename="${p.filename}"`;
    chunks.push(`--${boundary}\r\nContent-Disposition: form-data; name="${p.name}"${disposition}\r\n`);
    if (p.filename !== undefined) chunks.push(`Content-Type: ${p.type}\r\n`);
    chunks.push(`\r\n${p.value}\r\n`);
  }
  chunks.push(`--${boundary}--\r\n`);
  return {
    method: 'POST',
    headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` },
    body: chunks.join(''),
  };
}

before(async () => {
  fake = await startService();
});
after(() => fake.close());
beforeEach(async () => {
  await fake.control('reset', {});
  token = await signIn();
});

describe('documents', () => {
  test('tree, read, compare-and-set save with the save origin in its event, live sync and assets', async () => {
    const tree = await (await authed('/knowledge/tree?path=~/raw&depth=1')).json();
    assert.equal(tree.root, '~/raw');
    assert.deepEqual(
      tree.entries.map((e) => e.path),
      ['~/raw/board.html', '~/raw/numbers.csv', '~/raw/pixel.png', '~/raw/quarterly-deck.md', '~/raw/report.pdf', '~/raw/welcome.md'],
    );
    const doc = await (await authed('/knowledge/documents/~/raw/welcome.md')).json();
    assert.deepEqual(Object.keys(doc), ['id', 'path', 'title', 'content', 'revision', 'createdAt', 'updatedAt', 'metadata']);

    const save = (revision) =>
      authed('/knowledge/documents/~/raw/welcome.md/update', json('PUT', { content: '# New', revision, origin: 'win-1' }));
    const saved = await save(doc.revision);
    assert.equal(saved.status, 200);
    const result = await saved.json();
    assert.notEqual(result.revision, doc.revision);
    assert.equal(result.source, 'user');
    const stale = await save(doc.revision);
    assert.equal(stale.status, 409);
    assert.deepEqual(await stale.json(), { error: { code: 'stale_revision' } });
    const events = await fake.control('knowledge/events', undefined, 'GET');
    assert.deepEqual(
      events.map((e) => [e.event_id, e.action, e.path, e.parent_path, e.payload]),
      [[1, 'updated', '~/raw/welcome.md', '~/raw', { source: 'user', origin: 'win-1' }]],
    );

    const toggled = await (await authed('/knowledge/documents/~/raw/board.html/live-sync', json('PUT', { enabled: false }))).json();
    const board = await (await authed('/knowledge/documents/~/raw/board.html')).json();
    assert.deepEqual([toggled.live_sync, toggled.revision], [false, board.revision]);

    const png = await authed('/knowledge/file-assets/~/raw/pixel.png/content');
    assert.equal(png.headers.get('content-type'), 'image/png');
    assert.deepEqual([...new Uint8Array(await png.arrayBuffer()).slice(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
    const pdf = await authed('/knowledge/file-assets/~/raw/report.pdf/content');
    assert.equal(pdf.headers.get('content-type'), 'application/pdf');
  });

  test('dot segments are refused on the raw target, and the log keeps both forms', async () => {
    for (const target of ['/v1/knowledge/documents/~/raw/../welcome.md', '/v1/knowledge/documents/~/raw/%2e%2e/welcome.md']) {
      const answer = await rawGet(target);
      assert.equal(answer.status, 400, target);
      assert.equal(JSON.parse(answer.body).error.code, 'invalid_path');
    }
    const logged = await fake.control('requests?path=' + encodeURIComponent('/knowledge/documents/~/raw/../welcome.md'), undefined, 'GET');
    assert.deepEqual(
      logged.map((e) => [e.path, e.resolvedPath]),
      [['/knowledge/documents/~/raw/../welcome.md', '/knowledge/documents/~/welcome.md']],
    );
    const encodedDots = await fake.control('requests?path=' + encodeURIComponent('/knowledge/documents/~/raw/%2e%2e/welcome.md'), undefined, 'GET');
    assert.deepEqual(
      encodedDots.map((e) => e.resolvedPath),
      ['/knowledge/documents/~/welcome.md'],
    );
    const encoded = await authed('/knowledge/documents/~/raw/welcome%2Emd');
    assert.equal(encoded.status, 200);
  });

  test('a change made elsewhere gets a new revision and an event with its source and origin', async () => {
    const answer = await fake.control('knowledge/change', { path: '~/raw/welcome.md', content: 'agent text', source: 'agent' });
    assert.deepEqual(answer.event.payload, { source: 'agent' });
    const doc = await (await authed('/knowledge/documents/~/raw/welcome.md')).json();
    assert.deepEqual([doc.content, doc.revision], ['agent text', answer.revision]);
  });
});

describe('folders and pins', () => {
  test('members by e-mail, role changes and removal log folder events; only admins change a folder', async () => {
    const { folders } = await (await authed('/knowledge/folders')).json();
    assert.equal(folders.length, 1);
    const finance = folders[0];
    assert.equal(finance.role, 'admin');
    const created = await (await authed('/knowledge/folders', json('POST', { name: 'Legal', members: [] }))).json();
    assert.deepEqual(created.members.map((m) => m.role), ['admin']);
    const added = await authed(`/knowledge/folders/${created.id}/members/by-email`, json('PUT', { email: 'MAX@example.test', role: 'writer' }));
    const withMax = await added.json();
    const max = withMax.members.find((m) => m.email === 'max@example.test');
    assert.equal(max.role, 'writer');
    await authed(`/knowledge/folders/${created.id}/members/${max.userId}`, json('PUT', { role: 'reader' }));
    const removed = await authed(`/knowledge/folders/${created.id}/members/${max.userId}`, { method: 'DELETE' });
    assert.equal(removed.status, 204);
    const events = await fake.control('knowledge/events', undefined, 'GET');
    assert.deepEqual(
      events.map((e) => [e.event_type, e.action, e.path]),
      ['created', 'member_added', 'member_updated', 'member_removed'].map((a) => ['folder', a, created.code]),
    );

    token = await signIn('max@example.test', 'battery-staple');
    const maxFolders = (await (await authed('/knowledge/folders')).json()).folders;
    assert.deepEqual(maxFolders.map((f) => [f.name, f.role]), [['Finance', 'reader']]);
    const refused = await authed(`/knowledge/folders/${finance.id}`, json('PATCH', { name: 'Mine' }));
    assert.equal(refused.status, 403);
    const listing = await (await authed(`/knowledge/tree?path=${encodeURIComponent(finance.code)}&depth=1`)).json();
    assert.deepEqual(listing.entries.map((e) => e.path), [`folders/${finance.code}/budget.md`]);
  });

  test('a pin by target replaces the pin of the same path; deleting an unknown pin is 404', async () => {
    const put = (body) => authed('/pinned-applications/by-target', json('PUT', body)).then((r) => r.json());
    const first = await put({ path: '~/raw/board.html', title: 'Board', icon: 'kanban' });
    await put({ path: '~/raw/welcome.md', title: 'Welcome', icon: 'book-open' });
    const again = await put({ path: '~/raw/board.html', title: 'Board 2', icon: 'table', position: 5 });
    assert.equal(again.id, first.id);
    const { applications } = await (await authed('/pinned-applications')).json();
    assert.deepEqual(applications.map((a) => [a.title, a.position]), [['Welcome', 1], ['Board 2', 5]]);
    assert.equal((await authed(`/pinned-applications/${first.id}`, { method: 'DELETE' })).status, 204);
    assert.equal((await authed(`/pinned-applications/${first.id}`, { method: 'DELETE' })).status, 404);
  });
});

describe('file drops', () => {
  test('parts are logged in order; a repeated key gives the same batch; status steps through the script', async () => {
    await fake.control('knowledge/file-drops', {
      script: ['queued', { status: 'partial_failed', files: [{ status: 'completed' }, { status: 'failed', error_message: 'Unsupported' }] }],
    });
    const body = multipart([
      { name: 'scope', value: 'private' },
      { name: 'destination_path', value: '~/raw' },
      { name: 'idempotency_key', value: 'key-1' },
      { name: 'files', filename: 'a.md', type: 'text/markdown', value: '# A' },
      { name: 'files', filename: 'b.bin', type: 'application/octet-stream', value: 'xyz!' },
    ]);
    const batch = await (await authed('/file-drops', body)).json();
    assert.equal(batch.status, 'queued');
    assert.deepEqual(batch.files.map((f) => f.filename), ['a.md', 'b.bin']);
    const repeated = await (await authed('/file-drops', body)).json();
    assert.equal(repeated.batch_id, batch.batch_id);
    const [log] = await fake.control('knowledge/file-drops', undefined, 'GET');
    assert.deepEqual(log.parts, [
      { name: 'scope', value: 'private' },
      { name: 'destination_path', value: '~/raw' },
      { name: 'idempotency_key', value: 'key-1' },
      { name: 'files', filename: 'a.md', type: 'text/markdown', size: 3 },
      { name: 'files', filename: 'b.bin', type: 'application/octet-stream', size: 4 },
    ]);

    const polled = await (await authed(`/file-drops/${encodeURIComponent(batch.batch_id)}`)).json();
    assert.equal(polled.status, 'partial_failed');
    assert.deepEqual(
      polled.files.map((f) => [f.status, f.path, f.error_message]),
      [['completed', '~/raw/a.md', null], ['failed', null, 'Unsupported']],
    );
    const filed = await (await authed('/knowledge/documents/~/raw/a.md')).json();
    assert.equal(filed.content, '# A');
    assert.equal((await authed('/file-drops/unknown')).status, 404);
  });
});

describe('file drop names', () => {
  const HOSTILE = [
    '../../etc/passwd',
    'a/b.txt',
    'say "hi".txt',
    'cr\rx.txt',
    'lf\nx.txt',
    '\u202Egnp.exe',
    `${'\u00e9'.repeat(496)}.txt`,
    'back\\slash\\',
    'bell\u0007del\u007f.txt',
  ];
  const filenames = async () =>
    (await fake.control('knowledge/file-drops', undefined, 'GET'))[0].parts.filter((p) => p.name === 'files').map((p) => p.filename);

  test("the program's quoted names arrive whole, CR and LF as its escape left them", async () => {
    // Quoted as the program quotes: backslash before " and \, CR and LF made "_".
    const quoted = (name) => name.replace(/[\r\n]/g, '_').replace(/["\\]/g, (c) => `\\${c}`);
    const body = multipart([
      { name: 'scope', value: 'private' },
      ...HOSTILE.map((name) => ({ name: 'files', filename: quoted(name), type: 'text/plain', value: 'x' })),
    ]);
    const response = await authed('/file-drops', body);
    assert.equal(response.status, 200, await response.clone().text());
    assert.deepEqual(await filenames(), HOSTILE.map((name) => name.replace(/[\r\n]/g, '_')));
  });

  test("a browser form's names arrive whole", async () => {
    const form = new FormData();
    for (const name of HOSTILE) form.append('files', new Blob(['x'], { type: 'text/plain' }), name);
    form.append('scope', 'private');
    const response = await authed('/file-drops', { method: 'POST', body: form });
    assert.equal(response.status, 200, await response.clone().text());
    assert.deepEqual(await filenames(), HOSTILE);
  });

  test('a body that does not close, or a quote left open, is refused', async () => {
    const open = multipart([{ name: 'files', filename: 'x\\', type: 'text/plain', value: 'x' }]);
    const unclosed = { ...open, body: open.body.replace(/--murtavine-test--\r\n$/, '') };
    for (const body of [open, unclosed]) {
      const response = await authed('/file-drops', body);
      assert.equal(response.status, 400);
      assert.equal((await response.json()).error.message, 'Malformed multipart body');
    }
  });
});

describe('knowledge-event socket', () => {
  test('ack, then the logged events above after_id in order, then live ones', async () => {
    await fake.control('knowledge/events', { count: 3, broadcast: false });
    const socket = openEvents({ origin: 'app://localhost' });
    await socket.opened;
    socket.authenticate(1);
    assert.deepEqual(await socket.next(), { type: 'ack', request_id: 'r1' });
    assert.equal((await socket.next()).event_id, 2);
    assert.equal((await socket.next()).event_id, 3);
    await fake.control('knowledge/change', { path: '~/raw/welcome.md', source: 'agent', origin: 'w' });
    const live = await socket.next();
    assert.deepEqual([live.event_id, live.payload], [4, { source: 'agent', origin: 'w' }]);

    await fake.control('knowledge/send', { text: 'not json' });
    await fake.control('knowledge/send', { frame: { type: 'sync_required' } });
    assert.deepEqual(await socket.next(), { unparsed: 'not json' });
    assert.deepEqual(await socket.next(), { type: 'sync_required' });
    const [described] = await fake.control('knowledge/sockets', undefined, 'GET');
    assert.equal(described.origin, 'app://localhost');
    assert.equal(described.authenticate.after_id, 1);
    assert.equal(described.url, '/v1/knowledge/events');
    socket.ws.close(1000, 'app-socket-closed');
    await socket.closed;
    await new Promise((r) => setTimeout(r, 50));
    const [closed] = await fake.control('knowledge/sockets', undefined, 'GET');
    assert.deepEqual([closed.open, closed.closeCode, closed.closeReason], [false, 1000, 'app-socket-closed']);
  });

  test('a bad token gets an error frame and a close; foreign origins and refused upgrades never open', async () => {
    const socket = openEvents();
    await socket.opened;
    socket.authenticate(0, 'at-wrong');
    assert.deepEqual(await socket.next(), { type: 'error', message: 'Invalid access token.' });
    assert.equal((await socket.closed).code, 1008);

    const foreign = openEvents({ origin: 'https://evil.example' });
    await assert.rejects(foreign.opened, /403/);
    await fake.control('knowledge/refuse', { count: 1 });
    await assert.rejects(openEvents().opened, /503/);
    const ok = openEvents();
    await ok.opened;
    ok.ws.close();
  });
});

describe('file browser needs', () => {
  test('assets list as file assets, also with a tree type that differs from the bytes', async () => {
    await fake.control('knowledge/seed', {
      assets: [{ path: '~/raw/scan', contentType: 'application/pdf', treeContentType: 'image/png', text: '%PDF' }],
    });
    const tree = await (await authed('/knowledge/tree?path=~/raw&depth=1')).json();
    const byPath = Object.fromEntries(tree.entries.map((e) => [e.path, [e.type, e.content_type]]));
    assert.deepEqual(byPath['~/raw/scan'], ['file_asset', 'image/png']);
    assert.deepEqual(byPath['~/raw/numbers.csv'], ['file_asset', 'text/csv']);
    assert.deepEqual(byPath['~/raw/welcome.md'], ['file', null]);
    const bytes = await authed('/knowledge/file-assets/~/raw/scan/content');
    assert.equal(bytes.headers.get('content-type'), 'application/pdf');
  });

  test('reads of one path fail or wait as the control says, a set number of times', async () => {
    await fake.control('knowledge/faults', { path: 'workspace', status: 500, times: 1 });
    assert.equal((await authed('/knowledge/tree?path=workspace&depth=1')).status, 500);
    assert.equal((await authed('/knowledge/tree?path=~&depth=1')).status, 200);
    assert.equal((await authed('/knowledge/tree?path=workspace&depth=1')).status, 200);
    await fake.control('knowledge/faults', { path: '~/raw/welcome.md', status: 404 });
    assert.equal((await authed('/knowledge/documents/~/raw/welcome.md')).status, 404);
    assert.equal((await authed('/knowledge/documents/~/raw/welcome.md')).status, 404);
    await fake.control('knowledge/faults', { path: '~/raw/welcome.md', clear: true });
    assert.equal((await authed('/knowledge/documents/~/raw/welcome.md')).status, 200);
    // A slow read answers after the faster one asked later.
    await fake.control('knowledge/faults', { path: '~/raw/pixel.png', ms: 300, times: 1 });
    const order = [];
    await Promise.all([
      authed('/knowledge/file-assets/~/raw/pixel.png/content').then(() => order.push('asset')),
      new Promise((r) => setTimeout(r, 20)).then(() => authed('/knowledge/documents/~/raw/welcome.md')).then(() => order.push('document')),
    ]);
    assert.deepEqual(order, ['document', 'asset']);
  });

  test('administrators list the workspace users with their activity; others are refused', async () => {
    const users = await (await authed('/admin/users')).json();
    const ina = users.find((u) => u.email === 'ina@example.test');
    assert.deepEqual(Object.keys(ina), ['id', 'email', 'full_name', 'role', 'is_active', 'joined_at', 'last_active_at', 'invited_by', 'can_manage']);
    assert.equal(ina.is_active, false);
    token = await signIn('max@example.test', 'battery-staple');
    assert.equal((await authed('/admin/users')).status, 403);
  });
});
