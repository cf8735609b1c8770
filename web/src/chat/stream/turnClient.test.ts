import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandFailure, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { FakeWebSocket, installFakeWebSocket } from '../../test/fakeWebSocket';
import type { ChatConversation } from '../types';
import type { StreamConnectionStatus } from './sockets';
import { streamChatTurn, type ChatStreamCallbacks, type ChatTurnControls } from './turnClient';

let ws: ReturnType<typeof installFakeWebSocket>;
let bridge: FakeBridge;

const conversation = (id: string, roles: string[] = []): ChatConversation => ({
  id,
  title: 'T',
  created_at: 'x',
  updated_at: 'x',
  messages: roles.map((role, i) => ({ id: `m${i}`, conversation_id: id, role, content: role })),
});

function event(
  eventType: string,
  seq: number,
  payload: object = {},
  o: { delivery?: string; turn?: string } = {},
) {
  return {
    type: 'chat.event',
    event_type: eventType,
    event_id: `e${seq}`,
    conversation_id: 'c1',
    turn_id: o.turn ?? 't1',
    conversation_seq: seq,
    turn_seq: seq,
    delivery: o.delivery ?? 'live',
    payload,
  };
}
const delta = (seq: number, text: string, delivery = 'live') =>
  event('answer_delta', seq, { delta: text }, { delivery });
const flush = () => vi.advanceTimersByTimeAsync(0);
const commandsNamed = (name: string) => bridge.calls.filter((c) => c.command === name);

interface Turn {
  promise: Promise<ChatConversation>;
  outcome: { value?: ChatConversation; error?: Error };
  statuses: StreamConnectionStatus[];
  deltas: string[];
  controls: ChatTurnControls[];
  errors: string[];
}

async function startTurn(
  options: { conversationId?: string | null; signal?: AbortSignal; callbacks?: ChatStreamCallbacks } = {},
): Promise<Turn> {
  const turn: Turn = { outcome: {}, statuses: [], deltas: [], controls: [], errors: [] } as unknown as Turn;
  turn.promise = streamChatTurn(
    'token-1',
    'Hello',
    {
      onConnectionStatus: (s) => turn.statuses.push(s),
      onDelta: (text) => turn.deltas.push(text),
      onControlReady: (c) => turn.controls.push(c),
      onError: (m) => turn.errors.push(m),
      ...options.callbacks,
    },
    options.conversationId ?? null,
    null,
    [],
    options.signal,
  );
  turn.promise.then(
    (value) => (turn.outcome.value = value),
    (error: Error) => (turn.outcome.error = error),
  );
  await flush();
  return turn;
}

/** Opens the newest socket and acknowledges the turn's start frame. */
function openAndAck(socket: FakeWebSocket, conversationId = 'c1', turnId = 't1') {
  socket.open();
  const start = socket.sent[1] as { request_id: string };
  socket.receive({
    type: 'ack',
    request_id: start.request_id,
    conversation_id: conversationId,
    turn_id: turnId,
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  ws = installFakeWebSocket();
  bridge = installFakeBridge({
    murtavine_chat_conversation_get: () => conversation('c1', ['user']),
    murtavine_chat_partial_recovery_status: () => ({ status: 'running', retry_after_seconds: 0 }),
  });
});
afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

describe('streamChatTurn', () => {
  it('starts a new conversation, replays a gap on the open socket and settles on done', async () => {
    const turn = await startTurn();
    const socket = ws.last;
    socket.open();
    expect(socket.sent).toEqual([
      { type: 'authenticate', request_id: expect.any(String), access_token: 'token-1' },
      {
        type: 'start_turn',
        request_id: expect.any(String),
        idempotency_key: expect.any(String),
        conversation: { attachments: [], project_id: null, scoped_murtavine_path: null },
        message: 'Hello',
      },
    ]);
    openAndAck(socket);
    expect(turn.statuses.at(-1)).toEqual({ state: 'connected' });
    socket.receive(delta(1, 'a'));
    socket.receive(delta(2, 'b'));
    socket.receive(delta(4, 'd'));
    expect(turn.deltas).toEqual(['a', 'b']);
    expect(socket.sent.at(-1)).toEqual({
      type: 'subscribe_conversation',
      request_id: expect.any(String),
      conversation_id: 'c1',
      after_conversation_seq: 2,
    });
    // Every frame behind the same gap reports it; one replay, still owed, answers them all.
    socket.receive(delta(5, 'e'));
    expect(socket.sentTypes().filter((t) => t === 'subscribe_conversation')).toHaveLength(1);
    socket.receive(delta(3, 'c', 'replay'));
    socket.receive(delta(4, 'd', 'replay'));
    // A bare done is not an ending.
    socket.receive({ type: 'done', conversation: conversation('c1') });
    expect(turn.outcome).toEqual({});
    socket.receive(delta(5, 'e', 'replay'));
    socket.receive(event('done', 6, { conversation: conversation('c1', ['user', 'assistant']) }));
    await flush();
    expect(turn.deltas.join('')).toBe('abcde');
    expect(turn.outcome.value?.messages).toHaveLength(2);
    expect(socket.closedWith).toEqual({ code: 1000, reason: 'done' });
    expect(turn.statuses.at(-1)).toBeNull();
  });

  it('asks again once a replay that missed the gap is over, one replay at a time', async () => {
    const turn = await startTurn();
    const socket = ws.last;
    openAndAck(socket);
    const subscribes = () =>
      socket.sent.filter((f) => (f as { type: string }).type === 'subscribe_conversation') as Array<{
        request_id: string;
        after_conversation_seq: number;
      }>;
    socket.receive(delta(1, 'a'));
    socket.receive(delta(3, 'c'));
    expect(subscribes()).toHaveLength(1);
    // Frames that arrive while the replay is still owed ask nothing more.
    socket.receive(delta(4, 'd'));
    socket.receive({ type: 'ack', request_id: subscribes()[0]?.request_id, conversation_id: 'c1' });
    // The service acknowledged but replayed nothing; a replayed frame is not the end of it.
    socket.receive(delta(4, 'd', 'replay'));
    expect(subscribes()).toHaveLength(1);
    // Live frames again: the replay is over and the gap is still there.
    for (let seq = 5; seq <= 40; seq += 1) socket.receive(delta(seq, 'x'));
    expect(subscribes()).toHaveLength(2);
    expect(subscribes()[1]?.after_conversation_seq).toBe(1);
    socket.receive({ type: 'ack', request_id: subscribes()[1]?.request_id, conversation_id: 'c1' });
    socket.receive(delta(2, 'b', 'replay'));
    socket.receive(delta(3, 'c', 'replay'));
    socket.receive(delta(4, 'd', 'replay'));
    socket.receive(
      event('done', 5, { conversation: conversation('c1', ['user', 'assistant']) }, { delivery: 'replay' }),
    );
    await flush();
    expect(turn.deltas.join('')).toBe('abcd');
    expect(turn.outcome.value?.messages).toHaveLength(2);
    expect(subscribes()).toHaveLength(2);
  });

  it('re-sends the same start frame after a close before the ack', async () => {
    await startTurn({ conversationId: 'c1' });
    expect(commandsNamed('murtavine_chat_conversation_get')).toHaveLength(1);
    ws.last.open();
    const first = ws.last.sent[1];
    expect(first).toMatchObject({
      type: 'append_turn',
      conversation_id: 'c1',
      message: 'Hello',
      attachments: [],
    });
    ws.last.drop();
    await vi.advanceTimersByTimeAsync(5000);
    ws.last.open();
    expect(ws.sockets).toHaveLength(2);
    expect(ws.last.sent[1]).toEqual(first);
  });

  it('reconnects eight times after 5, 10, 20, 30... s; service acks of its own frames do not reset; the ninth fails', async () => {
    const turn = await startTurn();
    openAndAck(ws.last);
    const waits: number[] = [];
    for (let drop = 1; drop <= 8; drop += 1) {
      ws.last.drop();
      const status = turn.statuses.at(-1) as { retryInSeconds: number };
      waits.push(status.retryInSeconds);
      await vi.advanceTimersByTimeAsync(status.retryInSeconds * 1000);
      const socket = ws.last;
      socket.open();
      expect(socket.sentTypes()).toEqual(['authenticate', 'subscribe_conversation']);
      // Only the acknowledgements of what this connection sent arrive.
      socket.receive({ type: 'ack', request_id: (socket.sent[0] as { request_id: string }).request_id });
      socket.receive({
        type: 'ack',
        request_id: (socket.sent[1] as { request_id: string }).request_id,
        conversation_id: 'c1',
        turn_id: 't1',
      });
      socket.receive(delta(drop, 'x'));
      expect(turn.statuses.at(-1)).toEqual({ state: 'reconnecting', retryInSeconds: 0 });
    }
    expect(waits).toEqual([5, 10, 20, 30, 30, 30, 30, 30]);
    expect(turn.deltas).toHaveLength(8);
    ws.last.drop();
    await flush();
    expect(turn.outcome.error?.message).toBe('Connection lost. Please try again.');
  });

  it('an ack without a request id resets the reconnection count', async () => {
    const turn = await startTurn();
    openAndAck(ws.last);
    ws.last.drop();
    await vi.advanceTimersByTimeAsync(5000);
    ws.last.open();
    ws.last.receive({ type: 'ack', conversation_id: 'c1', turn_id: 't1' });
    expect(turn.statuses.at(-1)).toEqual({ state: 'connected' });
    ws.last.drop();
    expect(turn.statuses.at(-1)).toEqual({ state: 'reconnecting', retryInSeconds: 5 });
  });

  it('fails with a sequenced error on the next close, unless the service retried meanwhile', async () => {
    const failing = await startTurn();
    openAndAck(ws.last);
    ws.last.receive(event('error', 1, { message: 'Model overloaded' }));
    expect(failing.errors).toEqual(['Model overloaded']);
    expect(failing.outcome).toEqual({});
    ws.last.drop();
    await flush();
    expect(failing.outcome.error?.message).toBe('Model overloaded');

    const retried = await startTurn();
    openAndAck(ws.last);
    ws.last.receive(event('error', 1, { message: 'Model overloaded' }));
    ws.last.receive(event('attempt_reset', 2));
    ws.last.drop();
    await flush();
    expect(retried.outcome).toEqual({});
    expect(retried.statuses.at(-1)).toEqual({ state: 'reconnecting', retryInSeconds: 5 });
  });

  it('reads the conversation for a done without one', async () => {
    bridge.handlers.murtavine_chat_conversation_get = () => conversation('c1', ['user', 'assistant']);
    const turn = await startTurn();
    openAndAck(ws.last);
    ws.last.receive(event('done', 1));
    await flush();
    expect(turn.outcome.value?.messages).toHaveLength(2);
    expect(ws.last.closedWith).toEqual({ code: 1000, reason: 'done' });
  });

  it.each([
    ['cancelled', event('cancelled', 1)],
    ['done with status failed', event('done', 1, { status: 'failed' })],
  ])('fails a turn %s whose conversation cannot be read', async (_name, frame) => {
    bridge.handlers.murtavine_chat_conversation_get = () => {
      throw new CommandFailure({ code: 'not_found', message: 'gone', status: 404 });
    };
    const turn = await startTurn();
    openAndAck(ws.last);
    ws.last.receive(frame);
    await flush();
    expect(turn.outcome.error?.message).toBe(
      'Chat WebSocket closed before a final conversation was returned.',
    );
  });

  it('polls after 10 s of quiet, every 5 s, checking recovery after each read without an answer', async () => {
    const recovery: object[] = [];
    bridge.handlers.murtavine_chat_partial_recovery_status = (args) => {
      recovery.push(args);
      return { status: 'running', retry_after_seconds: 0 };
    };
    const turn = await startTurn({ conversationId: 'c1' });
    openAndAck(ws.last);
    const reads = () => commandsNamed('murtavine_chat_conversation_get').length;
    expect(reads()).toBe(1);
    // Each frame starts the quiet over: frames 6 s apart for half a minute never reach it.
    for (let seq = 1; seq <= 5; seq += 1) {
      await vi.advanceTimersByTimeAsync(6000);
      ws.last.receive(delta(seq, 'x'));
    }
    expect(reads()).toBe(1);
    await vi.advanceTimersByTimeAsync(9999);
    expect(reads()).toBe(1);
    // A check scheduled "at once" still goes through a zero-delay timer.
    await vi.advanceTimersByTimeAsync(2);
    expect(reads()).toBe(2);
    expect(recovery).toEqual([{ accessToken: 'token-1', conversationId: 'c1', turnId: 't1' }]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(reads()).toBe(3);
    expect(recovery).toHaveLength(2);
    bridge.handlers.murtavine_chat_conversation_get = () => conversation('c1', ['user', 'assistant']);
    await vi.advanceTimersByTimeAsync(5000);
    expect(turn.outcome.value?.messages).toHaveLength(2);
  });

  it('settles on the first poll with any assistant message when the baseline read failed', async () => {
    let first = true;
    bridge.handlers.murtavine_chat_conversation_get = () => {
      if (first) {
        first = false;
        throw new CommandFailure({ code: 'backend_error', message: 'down', status: 500 });
      }
      return conversation('c1', ['assistant', 'user']);
    };
    const turn = await startTurn({ conversationId: 'c1' });
    openAndAck(ws.last);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(turn.outcome.value?.id).toBe('c1');
  });

  it('follows each recovery status, retrying failed calls every second, and recovers with what it saw', async () => {
    const answers: Array<() => object> = [
      () => {
        throw new CommandFailure({ code: 'backend_error', message: 'x', status: 500 });
      },
      () => ({ status: 'wait', retry_after_seconds: 0 }),
      () => ({ status: 'server_recovering', retry_after_seconds: 3 }),
      () => ({ status: 'needs_client_partial', retry_after_seconds: 2 }),
    ];
    const statusCalls: number[] = [];
    bridge.handlers.murtavine_chat_partial_recovery_status = () => {
      statusCalls.push(Date.now());
      const next = answers.shift();
      return next ? next() : { status: 'needs_client_partial', retry_after_seconds: 0 };
    };
    const payloads: Array<Record<string, unknown>> = [];
    bridge.handlers.murtavine_chat_partial_recover = (args) => {
      payloads.push(args.payload as Record<string, unknown>);
      return { status: 'recovered', retry_after_seconds: 0 };
    };
    const turn = await startTurn();
    openAndAck(ws.last);
    ws.last.drop();
    const closedAt = Date.now();
    // The drop restarted the idle timer, so polling begins 10 s later; its
    // recovery checks replace the one the close scheduled for 15 s.
    await vi.advanceTimersByTimeAsync(10_000);
    ws.last.open();
    await vi.advanceTimersByTimeAsync(1000 + 1000 + 3000 + 2000 + 10);
    expect(statusCalls.map((t) => Math.round((t - closedAt) / 1000))).toEqual([10, 11, 12, 15, 17]);
    // "needs_client_partial" with no answer text waited like "wait"; now give it text.
    expect(payloads).toEqual([]);
    ws.last.receive({ type: 'ack', conversation_id: 'c1', turn_id: 't1' });
    ws.last.receive(delta(1, 'partial'));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(payloads[0]).toEqual({
      idempotency_key: expect.any(String),
      reason: 'client_idle_timeout',
      observed_answer_text: 'partial',
      observed_conversation_seq: 1,
      observed_turn_seq: 1,
      observed_generation: 0,
      last_reset_event_id: null,
      last_client_event_id: 'e1',
    });
    expect(turn.outcome.value?.id).toBe('c1');
  });

  it('reports socket_closed for a recovery that a close started', async () => {
    bridge.handlers.murtavine_chat_partial_recovery_status = () => ({
      status: 'needs_client_partial',
      retry_after_seconds: 0,
    });
    const payloads: Array<Record<string, unknown>> = [];
    bridge.handlers.murtavine_chat_partial_recover = (args) => {
      payloads.push(args.payload as Record<string, unknown>);
      return { status: 'pending', retry_after_seconds: 0 };
    };
    await startTurn();
    openAndAck(ws.last);
    ws.last.receive(delta(1, 'seen'));
    ws.last.drop();
    await vi.advanceTimersByTimeAsync(10_010);
    expect(payloads.map((p) => p.reason)).toEqual(['socket_closed']);
  });

  it('keeps one recovery idempotency key per turn, generation and reason', async () => {
    bridge.handlers.murtavine_chat_partial_recovery_status = () => ({
      status: 'needs_client_partial',
      retry_after_seconds: 0,
    });
    const payloads: Array<{ idempotency_key: string; reason: string; observed_generation: number }> = [];
    bridge.handlers.murtavine_chat_partial_recover = (args) => {
      payloads.push(args.payload as (typeof payloads)[number]);
      return { status: 'pending', retry_after_seconds: 0 };
    };
    await startTurn();
    openAndAck(ws.last);
    ws.last.receive(delta(1, 'seen'));
    // Idle: a poll, then one more 5 s later, each recovering with what it saw.
    await vi.advanceTimersByTimeAsync(10_000 + 5000 + 10);
    ws.last.receive(event('attempt_reset', 2));
    ws.last.receive(delta(3, 'again'));
    await vi.advanceTimersByTimeAsync(10_000 + 5000 + 10);
    ws.last.drop();
    await vi.advanceTimersByTimeAsync(10_000 + 10);
    const keys = payloads.map((p) => `${p.observed_generation}:${p.reason}`);
    expect(keys).toEqual([
      '0:client_idle_timeout',
      '0:client_idle_timeout',
      '1:client_idle_timeout',
      '1:client_idle_timeout',
      '1:socket_closed',
    ]);
    const [first, second, third, fourth, fifth] = payloads.map((p) => p.idempotency_key);
    expect(second).toBe(first);
    expect(fourth).toBe(third);
    expect(new Set([first, third, fifth]).size).toBe(3);
  });

  it('rejects controls that are unconnected, unanswered, mismatched or refused', async () => {
    const turn = await startTurn();
    openAndAck(ws.last);
    const controls = turn.controls[0] as ChatTurnControls;
    const socket = ws.last;

    const timedOut = controls.steerTurn('more detail');
    const steer = socket.sent.at(-1) as Record<string, unknown>;
    expect(Object.keys(steer)).toEqual([
      'type',
      'idempotency_key',
      'conversation_id',
      'turn_id',
      'message',
      'attachments',
      'request_id',
    ]);
    const timedOutCheck = expect(timedOut).rejects.toThrow('Chat command timed out.');
    await vi.advanceTimersByTimeAsync(15_000);
    await timedOutCheck;

    const mismatched = controls.cancelTurn();
    const cancel = socket.sent.at(-1) as { request_id: string; reason: string };
    expect(cancel.reason).toBe('user_requested');
    socket.receive({ type: 'ack', request_id: cancel.request_id, conversation_id: 'c1', turn_id: 'other' });
    await expect(mismatched).rejects.toThrow('Chat command acknowledgement did not match the target turn.');

    const refused = controls.steerTurn('x');
    socket.receive({ type: 'error', request_id: (socket.sent.at(-1) as { request_id: string }).request_id });
    await expect(refused).rejects.toThrow('Chat command failed.');

    const accepted = controls.cancelTurn('too_long');
    socket.receive({
      type: 'ack',
      request_id: (socket.sent.at(-1) as { request_id: string }).request_id,
      conversation_id: 'c1',
      turn_id: 't1',
    });
    await expect(accepted).resolves.toMatchObject({ conversationId: 'c1', turnId: 't1' });

    const pending = controls.steerTurn('y');
    socket.drop();
    await expect(controls.steerTurn('z')).rejects.toThrow('Chat stream is not connected.');
    expect(turn.outcome).toEqual({});
    // The turn ends by the service's done after the reconnection.
    await vi.advanceTimersByTimeAsync(5000);
    openAndAck(ws.last);
    ws.last.receive(event('done', 1, { conversation: conversation('c1') }));
    await expect(pending).rejects.toThrow('Chat stream closed before command acknowledgement.');
  });

  it('an abort closes with 4000 "client-stop" and rejects with an abort error; one before the start opens nothing', async () => {
    const abort = new AbortController();
    const turn = await startTurn({ signal: abort.signal });
    openAndAck(ws.last);
    abort.abort();
    await flush();
    expect(ws.last.closedWith).toEqual({ code: 4000, reason: 'client-stop' });
    expect(turn.outcome.error).toMatchObject({ name: 'AbortError', message: 'Chat generation stopped.' });

    const early = new AbortController();
    early.abort();
    const before = ws.sockets.length;
    const none = await startTurn({ signal: early.signal, conversationId: 'c1' });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(ws.sockets).toHaveLength(before);
    expect(none.outcome.error).toBeInstanceOf(DOMException);
  });

  it('a callback that stops the turn hears nothing more and leaves no timer running', async () => {
    const abort = new AbortController();
    const acks: unknown[] = [];
    const turn = await startTurn({
      signal: abort.signal,
      callbacks: {
        onAck: (meta) => acks.push(meta),
        onConnectionStatus: (status) => {
          if (status?.state === 'connected') abort.abort();
        },
      },
    });
    openAndAck(ws.last);
    await flush();
    expect(turn.outcome.error).toMatchObject({ name: 'AbortError' });
    expect(acks).toEqual([]);
    expect(turn.controls).toEqual([]);
    expect(ws.last.closedWith).toEqual({ code: 4000, reason: 'client-stop' });
    expect(vi.getTimerCount()).toBe(0);
  });
});
