import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { DEMO_TOUR, DEMO_USERS } from '../src/demo/index.mjs';
import { startService } from './helpers.mjs';

const [ADMIN, MEMBER] = DEMO_USERS;
// A scripted answer takes a few seconds by design.
const TURN_TIMEOUT_MS = 20_000;

const bearer = (token) => ({ headers: { Authorization: `Bearer ${token}` } });

async function getJson(t, path, token) {
  const res = await t.api(path, bearer(token));
  assert.equal(res.status, 200, `${path} answered ${res.status}`);
  return res.json();
}

/** A chat-stream client that resolves when a frame matching `test` arrives. */
async function chatClient(base, token) {
  const ws = new WebSocket(`${base.replace('http', 'ws')}/v1/chat-stream`);
  const frames = [];
  const waiters = new Set();
  ws.on('message', (data) => {
    frames.push(JSON.parse(data.toString()));
    for (const check of waiters) check();
  });
  await once(ws, 'open');
  const until = (test) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        waiters.delete(check);
        reject(new Error(`no such frame; got ${frames.map((f) => f.event_type ?? f.type).join(', ')}`));
      }, TURN_TIMEOUT_MS);
      const check = () => {
        const found = frames.find(test);
        if (!found) return;
        clearTimeout(timer);
        waiters.delete(check);
        resolve(found);
      };
      waiters.add(check);
      check();
    });
  const send = (frame) => ws.send(JSON.stringify(frame));
  send({ type: 'authenticate', request_id: 'auth', access_token: token });
  await until((f) => f.request_id === 'auth');
  return { frames, until, send, close: () => ws.close() };
}

/** The byte offsets a PDF's cross-reference table gives for its objects. */
function pdfXrefOffsets(text) {
  const start = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)[1]);
  assert.ok(text.startsWith('xref\n', start), 'startxref points at the table');
  return [...text.slice(start).matchAll(/^(\d{10}) 00000 n $/gm)].map((m) => Number(m[1]));
}

describe('demo workspace', () => {
  let t;
  before(async () => {
    t = await startService({ demo: true });
  });
  after(() => t.close());

  it('signs in its administrator and member, and none of the test accounts', async () => {
    for (const [email, password, role] of [
      [ADMIN.email, ADMIN.password, 'admin'],
      [MEMBER.email, MEMBER.password, 'member'],
    ]) {
      const res = await t.api('/auth/login', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ email, password }),
      });
      assert.equal(res.status, 200);
      assert.equal((await res.json()).user.role, role);
    }
    await assert.rejects(t.signIn(), /answered 401/);
  });

  it('lists projects and conversations whose answers carry the renderer range', async () => {
    const token = await t.signIn(ADMIN.email, ADMIN.password);
    const projects = await getJson(t, '/chat-projects', token);
    assert.deepEqual(projects.map((p) => p.name), ['Product launch', 'Research']);
    const { conversations } = await getJson(t, '/chat-conversations', token);
    const launch = projects.find((p) => p.name === 'Product launch');
    assert.deepEqual(
      conversations.filter((c) => c.project_id === launch.id).map((c) => c.title),
      ['Launch plan overview', 'Beta invitation e-mail', 'Launch review deck', 'Beta feedback themes'],
    );
    const overview = conversations.find((c) => c.title === 'Launch plan overview');
    const { messages } = await getJson(t, `/chat-conversations/${overview.id}`, token);
    const answer = messages.find((m) => m.role === 'assistant');
    for (const [what, pattern] of [
      ['a heading', /^## /m],
      ['a table', /^\| Phase \| Owner \| Due \|$/m],
      ['a diagram', /^```mermaid\n/m],
      ['code', /^```ts\n/m],
      ['a wiki link', /\[\[Launch plan\]\]/],
      ['a citation', /\[1\]/],
    ]) {
      assert.match(answer.content, pattern, what);
    }
    assert.deepEqual([...new Set(answer.activities.map((a) => a.type))], ['search', 'file_read', 'file_change']);
    // Every cited document is one the file browser can open.
    for (const citation of answer.citations) {
      const res = await t.api(`/knowledge/documents/${citation.path}`, bearer(token));
      assert.equal(res.status, 200, citation.path);
    }
    // The member has a workspace of their own.
    const member = await t.signIn(MEMBER.email, MEMBER.password);
    assert.deepEqual((await getJson(t, '/chat-projects', member)).map((p) => p.name), ['Onboarding']);
  });

  it('has a chat whose answer drafted an e-mail, listed at once, and one that cites the deck', async () => {
    const token = await t.signIn(ADMIN.email, ADMIN.password);
    const { conversations } = await getJson(t, '/chat-conversations', token);
    const byTitle = new Map(conversations.map((c) => [c.title, c]));
    for (const { chat } of DEMO_TOUR) assert.ok(byTitle.has(chat), `no chat ${chat}`);

    const invitation = byTitle.get('Beta invitation e-mail');
    const { messages } = await getJson(t, `/chat-conversations/${invitation.id}`, token);
    const drafting = messages.find((m) => m.role === 'assistant').activities;
    assert.ok(drafting.some((a) => a.type === 'tool_call' && a.tool === 'composeGmail' && /^Prepared email draft: /.test(a.message)));
    const { drafts } = await getJson(t, `/chat-conversations/${invitation.id}/email-drafts`, token);
    assert.equal(drafts.length, 1);
    assert.equal(drafts[0].status, 'staged');
    assert.equal(drafts[0].provider, 'gmail');
    assert.match(drafts[0].subject, /public beta/);
    assert.match(drafts[0].renderedPreviewHtml, /<strong>public beta<\/strong>/);

    const deckChat = byTitle.get('Launch review deck');
    const deckAnswer = (await getJson(t, `/chat-conversations/${deckChat.id}`, token)).messages.find((m) => m.role === 'assistant');
    const [citation] = deckAnswer.citations;
    assert.match(deckAnswer.content, /\[1\]/);
    const deck = await getJson(t, `/knowledge/documents/${citation.path}`, token);
    assert.match(deck.content, /^---\ndeck: reveal\n/);
  });

  it('has a file tree with a document, a live page, a deck, an image and a PDF', async () => {
    const token = await t.signIn(ADMIN.email, ADMIN.password);
    const launch = await getJson(t, '/knowledge/tree?path=workspace%2FLaunch&depth=1', token);
    const byName = Object.fromEntries(launch.entries.map((e) => [e.name, e]));
    assert.equal(byName['product-preview.png'].content_type, 'image/png');
    const live = await getJson(t, '/knowledge/documents/workspace/Launch/launch-status.html', token);
    assert.equal(live.metadata.live_sync, true);
    assert.match(live.content, /data-sync-root/);
    const deck = await getJson(t, '/knowledge/documents/workspace/Launch/launch-review.md', token);
    assert.match(deck.content, /^---\ndeck: reveal\n/);

    const png = Buffer.from(await (await t.api('/knowledge/file-assets/workspace/Launch/product-preview.png/content', bearer(token))).arrayBuffer());
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    const width = png.readUInt32BE(16);
    const height = png.readUInt32BE(20);
    const idatLength = png.readUInt32BE(33);
    const pixels = inflateSync(png.subarray(41, 41 + idatLength));
    assert.equal(pixels.length, (width * 3 + 1) * height);

    const pdf = await (await t.api('/knowledge/file-assets/workspace/Research/market-report.pdf/content', bearer(token))).text();
    const offsets = pdfXrefOffsets(pdf);
    assert.equal(offsets.length, 5);
    offsets.forEach((offset, i) => assert.ok(pdf.startsWith(`${i + 1} 0 obj\n`, offset), `object ${i + 1}`));
  });

  it('pins the live page and shows Google connected', async () => {
    const token = await t.signIn(MEMBER.email, MEMBER.password);
    const { applications } = await getJson(t, '/pinned-applications', token);
    assert.deepEqual(applications.map((a) => a.path), ['workspace/Launch/launch-status.html']);
    assert.notEqual(applications[0].document_id, null);
    const status = await getJson(t, '/integrations/status', token);
    assert.equal(status.google.connected, true);
    assert.equal(status.google.email, MEMBER.email);
    assert.equal(status.microsoft.connected, false);
  });

  it('answers a new question with a search, a few words per delta and one citation', async () => {
    const token = await t.signIn(ADMIN.email, ADMIN.password);
    const c = await chatClient(t.base, token);
    c.send({ type: 'start_turn', request_id: 's', idempotency_key: 'k1', conversation: { project_id: null }, message: 'How is the launch going?' });
    const done = await c.until((f) => f.event_type === 'done');
    const events = c.frames.filter((f) => f.type === 'chat.event' && f.turn_id === done.turn_id);
    const kinds = events.map((e) => e.event_type);
    assert.equal(kinds[0], 'title');
    assert.equal(kinds[1], 'activity');
    assert.match(events[1].payload.message, /^Searching .*How is the launch going\?/);
    const deltas = events.filter((e) => e.event_type === 'answer_delta').map((e) => e.payload.delta);
    assert.ok(deltas.length > 10, `${deltas.length} deltas`);
    for (const delta of deltas) assert.ok(delta.trim().split(/\s+/).length <= 3, JSON.stringify(delta));
    assert.match(deltas.join(''), /^### About “How is the launch going\?”/);

    const { messages } = await getJson(t, `/chat-conversations/${done.conversation_id}`, token);
    const answer = messages.at(-1);
    assert.equal(answer.content, deltas.join(''));
    assert.equal(answer.citations.length, 1);
    assert.equal((await t.api(`/knowledge/documents/${answer.citations[0].path}`, bearer(token))).status, 200);
    c.close();
  });

  it('stops a scripted answer on cancel', async () => {
    const token = await t.signIn(ADMIN.email, ADMIN.password);
    const c = await chatClient(t.base, token);
    c.send({ type: 'start_turn', request_id: 's', idempotency_key: 'k2', conversation: { project_id: null }, message: 'Stop me' });
    const first = await c.until((f) => f.event_type === 'answer_delta');
    c.send({ type: 'cancel_turn', request_id: 'c', conversation_id: first.conversation_id, turn_id: first.turn_id, reason: 'user_requested' });
    const cancelled = await c.until((f) => f.event_type === 'cancelled');
    // Let a pending pause run out: nothing may follow the cancel.
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(c.frames.at(-1), cancelled);
    c.close();
  });

  it('notes a steer in the running answer, after the steer and before the end', async () => {
    const token = await t.signIn(ADMIN.email, ADMIN.password);
    const c = await chatClient(t.base, token);
    c.send({ type: 'start_turn', request_id: 's', idempotency_key: 'k3', conversation: { project_id: null }, message: 'Plan' });
    const first = await c.until((f) => f.event_type === 'answer_delta');
    c.send({ type: 'steer_turn', request_id: 'st', idempotency_key: 'st1', conversation_id: first.conversation_id, turn_id: first.turn_id, message: 'Focus on costs', attachments: [] });
    await c.until((f) => f.request_id === 'st');
    const done = await c.until((f) => f.event_type === 'done');
    const deltas = c.frames.filter((f) => f.event_type === 'answer_delta').map((f) => f.payload.delta);
    const note = deltas.findIndex((d) => d.includes('Steered by “Focus on costs”'));
    assert.ok(note > 0 && note < deltas.length - 1, `note at ${note} of ${deltas.length}`);
    const { messages } = await getJson(t, `/chat-conversations/${done.conversation_id}`, token);
    assert.equal(messages.at(-1).content, deltas.join(''));
    c.close();
  });

  it('comes back whole after a reset', async () => {
    await t.control('reset', {});
    const token = await t.signIn(ADMIN.email, ADMIN.password);
    const { conversations } = await getJson(t, '/chat-conversations', token);
    assert.equal(conversations.length, 6);
  });
});

describe('demo sessions kept in a file', () => {
  it('a later service takes the refresh token an earlier one issued, once, and forgets a signed-out one', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'fake-kept-sessions-'));
    const keptSessions = join(dir, 'sessions.json');
    const refresh = async (t, token) =>
      t.api('/auth/refresh', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ refresh_token: token }),
      });
    try {
      const first = await startService({ demo: true, keptSessions });
      let kept;
      let signedOut;
      try {
        const login = async () =>
          (
            await (
              await first.api('/auth/login', {
                method: 'POST',
                headers: { 'Content-Type': 'application/json' },
                body: JSON.stringify({ email: ADMIN.email, password: ADMIN.password }),
              })
            ).json()
          ).tokens.refresh_token;
        kept = await login();
        signedOut = await login();
        const out = await first.api('/auth/logout', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ refresh_token: signedOut }),
        });
        assert.ok(out.ok, `logout answered ${out.status}`);
        assert.deepEqual(JSON.parse(readFileSync(keptSessions, 'utf8')), [[kept, ADMIN.email]]);
      } finally {
        await first.close();
      }

      const second = await startService({ demo: true, keptSessions });
      try {
        assert.equal((await refresh(second, signedOut)).status, 401);
        const res = await refresh(second, kept);
        assert.equal(res.status, 200);
        assert.equal((await res.json()).user.email, ADMIN.email);
        assert.equal((await refresh(second, kept)).status, 401, 'a refresh token serves once');
      } finally {
        await second.close();
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('demo command line', () => {
  it('prints the sign-in beside the port; the plain service keeps the test accounts', async () => {
    const script = fileURLToPath(new URL('../server.mjs', import.meta.url));
    const child = spawn(process.execPath, [script, '--port', '0', '--demo'], { stdio: ['ignore', 'pipe', 'inherit'] });
    const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
    try {
      const [chunk] = await once(child.stdout, 'data');
      const ready = JSON.parse(chunk.toString().split('\n')[0]);
      assert.deepEqual(ready.demo, { email: ADMIN.email, password: ADMIN.password });
      assert.deepEqual(ready.tour, DEMO_TOUR);
      const res = await fetch(`http://127.0.0.1:${ready.port}/v1/auth/login`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(ready.demo),
        signal: AbortSignal.timeout(5000),
      });
      assert.equal(res.status, 200);
    } finally {
      child.kill('SIGTERM');
      await once(child, 'exit');
      clearTimeout(timer);
    }
    const plain = await startService();
    try {
      await plain.signIn();
      await assert.rejects(plain.signIn(ADMIN.email, ADMIN.password), /answered 401/);
    } finally {
      await plain.close();
    }
  });
});
