import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import WebSocket from 'ws';
import { startService } from './helpers.mjs';

/** A client that keeps every frame and lets a test wait for one. */
function connect(base, headers = {}) {
  const ws = new WebSocket(`${base.replace('http', 'ws')}/v1/chat-stream`, { headers });
  const frames = [];
  const waiters = [];
  ws.on('message', (data, isBinary) => {
    if (isBinary) return;
    frames.push(JSON.parse(data.toString()));
    for (const w of [...waiters]) w();
  });
  const until = (test) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no such frame; got ${JSON.stringify(frames)}`)), 5000);
      const check = () => {
        const found = frames.find(test);
        if (found) {
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(check), 1);
          resolve(found);
        }
      };
      waiters.push(check);
      check();
    });
  const opened = new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  return { ws, frames, until, opened, send: (f) => ws.send(JSON.stringify(f)) };
}

describe('chat stream', () => {
  let t;
  let token;
  before(async () => {
    t = await startService();
  });
  after(() => t.close());
  beforeEach(async () => {
    await t.control('reset', {});
    token = await t.signIn();
  });

  it('acks authenticate and refuses a bad token with the request id', async () => {
    const c = connect(t.base);
    await c.opened;
    c.send({ type: 'authenticate', request_id: 'bad', access_token: 'nope' });
    assert.deepEqual(await c.until((f) => f.request_id === 'bad'), {
      type: 'error',
      message: 'Invalid access token.',
      request_id: 'bad',
    });
    c.send({ type: 'authenticate', request_id: 'good', access_token: token });
    assert.deepEqual(await c.until((f) => f.request_id === 'good'), { type: 'ack', request_id: 'good' });
    c.ws.close(1000, 'app-socket-closed');
  });

  it('plays a turn after its ack, keeps it for replay and stores the conversation', async () => {
    await t.control('chat/turns', { script: [{ delta: 'Hel' }, { holdBack: { delta: 'lo' } }, { duplicate: true }, { done: {} }] });
    const c = connect(t.base);
    await c.opened;
    c.send({ type: 'authenticate', request_id: 'a', access_token: token });
    const start = { type: 'start_turn', request_id: 's', idempotency_key: 'k', conversation: { attachments: [], project_id: null, scoped_murtavine_path: null }, message: 'Hi' };
    c.send(start);
    const done = await c.until((f) => f.event_type === 'done');
    const ackIndex = c.frames.findIndex((f) => f.request_id === 's');
    const firstEvent = c.frames.findIndex((f) => f.type === 'chat.event');
    assert.ok(ackIndex < firstEvent);
    assert.deepEqual(
      c.frames.filter((f) => f.type === 'chat.event').map((f) => f.conversation_seq),
      [1, 1, 3],
    );
    const ids = { conversation_id: done.conversation_id, turn_id: done.turn_id };
    // The same start again: the same ids, no new turn.
    c.send(start);
    assert.deepEqual(await c.until((f) => f.request_id === 's' && c.frames.indexOf(f) > ackIndex), { type: 'ack', request_id: 's', ...ids });
    c.send({ type: 'subscribe_conversation', request_id: 'sub', conversation_id: ids.conversation_id, after_conversation_seq: 1 });
    await c.until((f) => f.delivery === 'replay' && f.event_type === 'done');
    assert.deepEqual(
      c.frames.filter((f) => f.delivery === 'replay').map((f) => [f.conversation_seq, f.payload.delta ?? f.event_type]),
      [
        [2, 'lo'],
        [3, 'done'],
      ],
    );
    const stored = await (await t.api(`/chat-conversations/${ids.conversation_id}`, { headers: { Authorization: `Bearer ${token}` } })).json();
    assert.deepEqual(stored.messages.map((m) => [m.role, m.content]), [
      ['user', 'Hi'],
      ['assistant', 'Hello'],
    ]);
    const list = await (await t.api('/chat-conversations', { headers: { Authorization: `Bearer ${token}` } })).json();
    assert.deepEqual(list.conversations.map((s) => s.id), [ids.conversation_id]);
    c.ws.close();
  });

  it('answers 503 to refused upgrades, logs client frames and counts open sockets', async () => {
    await t.control('chat/refuse', { count: 1 });
    const refused = connect(t.base);
    await assert.rejects(refused.opened, /503/);
    const c = connect(t.base, { Origin: 'http://127.0.0.1:5173' });
    await c.opened;
    c.send({ type: 'authenticate', request_id: 'a', access_token: token });
    await c.until((f) => f.type === 'ack');
    assert.deepEqual(await t.control('chat/sockets', undefined, 'GET'), { open: 1 });
    await t.control('chat/drop', { code: 1012, reason: 'restart' });
    await new Promise((resolve) => c.ws.once('close', resolve));
    const [log] = await t.control('chat/frames', undefined, 'GET');
    assert.equal(log.origin, 'http://127.0.0.1:5173');
    assert.deepEqual(log.frames.map((f) => f.type), ['authenticate']);
    assert.equal(log.closeCode, 1012);
    const foreign = connect(t.base, { Origin: 'https://elsewhere.example' });
    await assert.rejects(foreign.opened, /403/);
  });

  it('acks a cancel echoing the target and ends the turn with cancelled', async () => {
    await t.control('chat/turns', { script: [{ delta: 'a' }, { silence: true }] });
    const c = connect(t.base);
    await c.opened;
    c.send({ type: 'authenticate', request_id: 'a', access_token: token });
    c.send({ type: 'start_turn', request_id: 's', idempotency_key: 'k2', conversation: {}, message: 'x' });
    const ack = await c.until((f) => f.request_id === 's');
    c.send({ type: 'cancel_turn', conversation_id: ack.conversation_id, turn_id: ack.turn_id, reason: 'user_requested', request_id: 'c' });
    assert.deepEqual(await c.until((f) => f.request_id === 'c'), { type: 'ack', request_id: 'c', conversation_id: ack.conversation_id, turn_id: ack.turn_id });
    const cancelled = await c.until((f) => f.event_type === 'cancelled');
    assert.equal(cancelled.payload.conversation.id, ack.conversation_id);
    c.ws.close();
  });
  it('builds the final conversation from the streamed text with the script\'s citations', async () => {
    await t.control('chat/turns', {
      script: [{ delta: 'Answer ' }, { delta: 'text [1]' }, { done: { citations: [{ path: '~/raw/a.md' }] } }],
    });
    const c = connect(t.base);
    await c.opened;
    c.send({ type: 'authenticate', request_id: 'a', access_token: token });
    c.send({ type: 'start_turn', request_id: 's', idempotency_key: 'k3', conversation: {}, message: 'Ask' });
    const done = await c.until((f) => f.event_type === 'done');
    assert.deepEqual(
      done.payload.conversation.messages.map((m) => [m.role, m.content, m.citations ?? null]),
      [
        ['user', 'Ask', null],
        ['assistant', 'Answer text [1]', [{ path: '~/raw/a.md' }]],
      ],
    );
    c.ws.close();
  });

  it('cuts a start before its ack once, then plays the rest for the same start sent again', async () => {
    await t.control('chat/turns', { script: [{ dropBeforeAck: true }, { delta: 'after' }, { done: {} }] });
    const first = connect(t.base);
    await first.opened;
    const closed = new Promise((resolve) => first.ws.once('close', resolve));
    first.send({ type: 'authenticate', request_id: 'a', access_token: token });
    const start = { type: 'start_turn', request_id: 's', idempotency_key: 'k4', conversation: {}, message: 'x' };
    first.send(start);
    await closed;
    assert.equal(first.frames.some((f) => f.request_id === 's'), false);
    const second = connect(t.base);
    await second.opened;
    second.send({ type: 'authenticate', request_id: 'b', access_token: token });
    second.send(start);
    const done = await second.until((f) => f.event_type === 'done');
    assert.equal(done.payload.conversation.messages.at(-1).content, 'after');
    second.ws.close();
  });

  it('keeps a turn running after a cancel when the session says so', async () => {
    await t.control('chat/session', { cancelEvent: false });
    await t.control('chat/turns', { script: [{ delta: 'a' }, { silence: true }] });
    const c = connect(t.base);
    await c.opened;
    c.send({ type: 'authenticate', request_id: 'a', access_token: token });
    c.send({ type: 'start_turn', request_id: 's', idempotency_key: 'k5', conversation: {}, message: 'x' });
    const ack = await c.until((f) => f.request_id === 's');
    c.send({ type: 'cancel_turn', conversation_id: ack.conversation_id, turn_id: ack.turn_id, reason: 'user_requested', request_id: 'c' });
    await c.until((f) => f.request_id === 'c');
    await new Promise((resolve) => setTimeout(resolve, 50));
    assert.equal(c.frames.some((f) => f.event_type === 'cancelled'), false);
    c.ws.close();
  });
});
