import { describe, expect, it } from 'vitest';
import { transitionTurn } from './turnMachine';
import type { ChatPartialRecoveryRequest } from '../types';
import { createTurnState, type TurnCall, type TurnEffect, type TurnEvent, type TurnState } from './turnState';

const TURN_REQUEST = 'turn-request';
const request = (conversationId: string | null = null) => ({
  requestId: TURN_REQUEST,
  idempotencyKey: 'turn-key',
  message: 'Hello',
  attachments: [],
  conversationId,
  projectId: null,
});

/** Feeds events in as the driver does, with spare ids id-1, id-2... in the order they are taken. */
function drive(events: TurnEvent[], from: TurnState = createTurnState(request())) {
  let state = from;
  let ids = 0;
  const steps: TurnEffect[][] = [];
  for (const event of events) {
    if (state.spareId === null) state = { ...state, spareId: `id-${(ids += 1)}` };
    const next = transitionTurn(state, event);
    state = next.state;
    steps.push(next.effects);
  }
  return { state, steps, last: (steps.at(-1) ?? []).map(describeEffect) };
}

/** One effect in a line, so a table can say the order they must come in. */
function describeEffect(effect: TurnEffect): string {
  switch (effect.type) {
    case 'send':
      return `send ${(effect.frame as { type: string }).type}`;
    case 'start-timer':
      return `start ${effect.timer} ${effect.ms}${effect.repeat ? ' every' : ''}`;
    case 'clear-timer':
      return `clear ${effect.timer}`;
    case 'call':
      return `call ${effect.call.kind}`;
    case 'status':
      return `status ${effect.status?.state ?? 'none'}`;
    case 'close':
      return `close ${effect.how.code}`;
    case 'notify':
      return effect.notification.type;
    case 'control-resolved':
      return `control ${effect.requestId} resolved`;
    case 'control-rejected':
      return `control ${effect.requestId}: ${effect.message}`;
    case 'resolve':
      return `resolve ${effect.conversation.id}`;
    case 'reject':
      return `${effect.aborted ? 'abort' : 'reject'}: ${effect.message}`;
    default:
      return effect.type;
  }
}

const opened = (): TurnEvent => ({ type: 'opened' });
const frame = (data: unknown, o: { open?: boolean } = {}): TurnEvent => ({
  type: 'frame',
  data,
  open: o.open ?? true,
});
function chatEvent(eventType: string, seq: number, payload: object = {}, delivery = 'live') {
  return {
    type: 'chat.event',
    event_type: eventType,
    event_id: `e${seq}`,
    conversation_id: 'c1',
    turn_id: 't1',
    conversation_seq: seq,
    turn_seq: seq,
    delivery,
    payload,
  };
}
const delta = (seq: number, text: string, o: { delivery?: string; open?: boolean } = {}) =>
  frame(chatEvent('answer_delta', seq, { delta: text }, o.delivery), o);
const ackOf = (requestId: string, extra: object = {}) =>
  frame({ type: 'ack', request_id: requestId, conversation_id: 'c1', ...extra });
const conversation = (roles: string[]) => ({
  id: 'c1',
  messages: roles.map((role, i) => ({ id: `m${i}`, role, content: role })),
});
const fired = (timer: 'idle' | 'poll' | 'recovery' | `control:${string}`): TurnEvent => ({
  type: 'timer',
  timer,
});
const answered = (call: TurnCall, answer: unknown): TurnEvent => ({
  type: 'answered',
  call,
  answer,
});
const statusCall = (reason: string): TurnCall => ({
  kind: 'recovery-status',
  conversationId: 'c1',
  turnId: 't1',
  reason,
});
const steer = (requestId: string, open = true): TurnEvent => ({
  type: 'control',
  requestId,
  target: { conversationId: 'c1', turnId: 't1' },
  command: { kind: 'steer', idempotencyKey: `${requestId}-key`, message: 'more', attachments: [] },
  open,
});

/** A turn the service has taken on: conversation c1, turn t1. */
const acked: TurnEvent[] = [{ type: 'start' }, opened(), ackOf(TURN_REQUEST, { turn_id: 't1' })];
const shownText = (steps: TurnEffect[][]) =>
  steps
    .flat()
    .map((e) => (e.type === 'notify' && e.notification.type === 'emit-delta' ? e.notification.text : ''))
    .join('');
const replaysAsked = (steps: TurnEffect[][]) =>
  steps
    .flat()
    .flatMap((e) => (e.type === 'send' ? [e.frame as Record<string, unknown>] : []))
    .filter((f) => f.type === 'subscribe_conversation')
    .map((f) => [f.request_id, f.after_conversation_seq]);

describe('transitionTurn: frames out of order, twice or not at all', () => {
  it.each<{ name: string; events: TurnEvent[]; shown: string; replays: unknown[][]; last?: string[] }>([
    {
      name: 'a frame received twice is shown once',
      events: [delta(1, 'a'), delta(1, 'a'), delta(2, 'b')],
      shown: 'ab',
      replays: [],
    },
    {
      name: 'a frame ahead of its turn asks a replay from the last one seen and is shown once replayed',
      events: [delta(2, 'b'), delta(1, 'a'), delta(2, 'b', { delivery: 'replay' })],
      shown: 'ab',
      replays: [['id-1', 0]],
    },
    {
      name: 'every frame behind the same gap waits for the one replay asked',
      events: [delta(1, 'a'), delta(3, 'c'), delta(4, 'd')],
      shown: 'a',
      replays: [['id-1', 1]],
      last: [],
    },
    {
      name: 'replayed text already shown is not shown again',
      events: [
        delta(1, 'ab'),
        delta(3, 'd'),
        ackOf('id-1'),
        delta(2, 'bc', { delivery: 'replay' }),
        delta(3, 'd', { delivery: 'replay' }),
      ],
      shown: 'abcd',
      replays: [['id-1', 1]],
    },
    {
      name: 'a replay acknowledged but answered only with replayed frames is still owed',
      events: [
        delta(1, 'a'),
        delta(3, 'c'),
        ackOf('id-1'),
        delta(1, 'a', { delivery: 'replay' }),
        delta(4, 'd', { delivery: 'replay' }),
      ],
      shown: 'a',
      replays: [['id-1', 1]],
    },
    {
      name: 'a gap still there once live frames follow an acknowledged replay is asked for again',
      events: [delta(1, 'a'), delta(3, 'c'), ackOf('id-1'), delta(4, 'd'), delta(5, 'e')],
      shown: 'a',
      replays: [
        ['id-1', 1],
        ['id-2', 1],
      ],
    },
    {
      name: 'a gap found while the socket is not open reconnects',
      events: [delta(1, 'a'), delta(3, 'c', { open: false })],
      shown: 'a',
      replays: [],
      last: ['reconnect'],
    },
    {
      name: 'a gap found while the socket is not open subscribes on the next open',
      events: [delta(1, 'a'), delta(3, 'c', { open: false }), opened()],
      shown: 'a',
      replays: [['id-1', 1]],
    },
    {
      name: 'frames after the turn settled are not taken in',
      events: [delta(1, 'a'), frame(chatEvent('done', 2, { conversation: conversation([]) })), delta(3, 'c')],
      shown: 'a',
      replays: [],
      last: [],
    },
    {
      name: 'text, unknown shapes and a bare done are no frames',
      events: ['not json', 42, { type: 'done', conversation: conversation([]) }, { type: 'chat.event' }].map(
        (data) => frame(data),
      ),
      shown: '',
      replays: [],
      last: [],
    },
  ])('$name', ({ events, shown, replays, last }) => {
    const run = drive([...acked, ...events]);
    expect(shownText(run.steps)).toBe(shown);
    expect(replaysAsked(run.steps)).toEqual(replays);
    if (last !== undefined) expect(run.last).toEqual(last);
  });
});

describe('transitionTurn: connections', () => {
  it.each<{ name: string; events: TurnEvent[]; last: string[]; from?: TurnState }>([
    {
      name: 'a new conversation connects at once and starts the turn on open',
      events: [{ type: 'start' }, opened()],
      last: ['send start_turn'],
    },
    {
      name: 'an existing conversation is read before connecting, and its turn appended',
      from: createTurnState(request('c1')),
      events: [{ type: 'start' }],
      last: ['call read-baseline'],
    },
    {
      name: 'a failed baseline read still connects',
      from: createTurnState(request('c1')),
      events: [
        { type: 'start' },
        { type: 'call-failed', call: { kind: 'read-baseline', conversationId: 'c1' } },
      ],
      last: ['connect'],
    },
    {
      name: 'the turn acknowledgement resets the back-off and arms the idle timer',
      events: acked,
      last: ['start idle 10000', 'reset-backoff', 'status connected', 'acknowledged'],
    },
    {
      name: 'acknowledgements of other requests say nothing about the turn',
      events: [...acked, ackOf('authenticate-request', { turn_id: 't1' })],
      last: [],
    },
    {
      name: 'a close before the acknowledgement starts the turn again on the next open',
      events: [{ type: 'start' }, opened(), { type: 'closed' }, opened()],
      last: ['send start_turn'],
    },
    {
      name: 'a close after it arms the idle timer and a recovery check, and subscribes on the next open',
      events: [...acked, { type: 'closed' }],
      last: ['start idle 10000', 'start recovery 15000'],
    },
    {
      name: 'a close after a streamed error fails with that error',
      events: [...acked, frame(chatEvent('error', 1, { message: 'Model overloaded' })), { type: 'closed' }],
      last: ['status none', 'clear idle', 'close 1000', 'reject: Model overloaded'],
    },
    {
      name: 'a new attempt forgets the error of the one it replaced',
      events: [
        ...acked,
        frame(chatEvent('error', 1, { message: 'Model overloaded' })),
        frame(chatEvent('attempt_reset', 2)),
        { type: 'closed' },
      ],
      last: ['start idle 10000', 'start recovery 15000'],
    },
    {
      name: 'an unsequenced error fails at once',
      events: [...acked, frame({ type: 'error', message: 'Not allowed' })],
      last: ['status none', 'clear idle', 'close 1000', 'reject: Not allowed'],
    },
    {
      name: 'giving up on reconnecting fails the turn',
      events: [...acked, { type: 'closed' }, { type: 'gave-up' }],
      last: [
        'status none',
        'clear idle',
        'clear recovery',
        'close 1000',
        'reject: Connection lost. Please try again.',
      ],
    },
  ])('$name', ({ events, last, from }) => {
    expect(drive(events, from).last).toEqual(last);
  });

  it('re-sends the very same start frame, and an appended turn its append frame, on every connection', () => {
    const fresh = drive([{ type: 'start' }, opened(), { type: 'closed' }, opened()]);
    expect(fresh.steps[1]).toEqual(fresh.steps[3]);
    const appended = drive(
      [
        { type: 'start' },
        answered({ kind: 'read-baseline', conversationId: 'c1' }, conversation(['user', 'assistant'])),
        opened(),
      ],
      createTurnState(request('c1')),
    );
    expect(appended.steps[2]).toEqual([
      {
        type: 'send',
        frame: {
          type: 'append_turn',
          request_id: TURN_REQUEST,
          idempotency_key: 'turn-key',
          conversation_id: 'c1',
          message: 'Hello',
          attachments: [],
        },
      },
    ]);
    expect(appended.state.baseline).toBe(2);
  });

  it('subscribes after a close from the last sequence seen', () => {
    const run = drive([...acked, delta(1, 'a'), delta(2, 'b'), { type: 'closed' }, opened()]);
    expect(replaysAsked(run.steps)).toEqual([['id-1', 2]]);
  });
});

describe('transitionTurn: idle polling', () => {
  const idle = [...acked, fired('idle')];
  it.each<{ name: string; events: TurnEvent[]; last: string[]; from?: TurnState }>([
    {
      name: 'ten quiet seconds read the conversation and poll every 5 s',
      events: idle,
      last: ['call poll', 'start poll 5000 every'],
    },
    {
      name: 'a read with no answer yet checks recovery at once',
      events: [
        ...idle,
        answered({ kind: 'poll', conversationId: 'c1', reason: 'stream_activity' }, conversation(['user'])),
      ],
      last: ['start recovery 0'],
    },
    {
      name: 'a read with an answer settles the turn',
      events: [
        ...idle,
        answered(
          { kind: 'poll', conversationId: 'c1', reason: 'stream_activity' },
          conversation(['user', 'assistant']),
        ),
      ],
      last: ['status none', 'clear poll', 'close 1000', 'resolve c1'],
    },
    {
      name: 'an answer older than the turn does not settle it',
      from: drive(
        [
          { type: 'start' },
          answered({ kind: 'read-baseline', conversationId: 'c1' }, conversation(['user', 'assistant'])),
        ],
        createTurnState(request('c1')),
      ).state,
      events: [
        opened(),
        ackOf(TURN_REQUEST, { turn_id: 't1' }),
        fired('idle'),
        answered(
          { kind: 'poll', conversationId: 'c1', reason: 'stream_activity' },
          conversation(['user', 'assistant']),
        ),
      ],
      last: ['start recovery 0'],
    },
    {
      name: 'stream activity stops polling and waits ten seconds again',
      events: [...idle, delta(1, 'a')],
      last: ['clear poll', 'start idle 10000', 'emit-delta'],
    },
    { name: 'each poll tick reads again', events: [...idle, fired('poll')], last: ['call poll'] },
    {
      name: 'a failed read waits for the next tick',
      events: [...idle, { type: 'call-failed', call: { kind: 'poll', conversationId: 'c1', reason: 'x' } }],
      last: [],
    },
    {
      name: 'a poll tick after polling stopped reads nothing',
      events: [...idle, delta(1, 'a'), fired('poll')],
      last: [],
    },
    { name: 'an idle timer already stopped does nothing', events: [...idle, fired('idle')], last: [] },
  ])('$name', ({ events, last, from }) => {
    expect(drive(events, from).last).toEqual(last);
  });

  it('polls with the reason the quiet began for, so a recovery it starts reports it', () => {
    const run = drive([...acked, { type: 'closed' }, fired('idle'), fired('poll')]);
    expect(run.steps.at(-1)).toEqual([
      { type: 'call', call: { kind: 'poll', conversationId: 'c1', reason: 'socket_close' } },
    ]);
  });
});

describe('transitionTurn: partial-answer recovery', () => {
  const seen = [...acked, delta(1, 'seen')];
  /** A recovery check that the socket's close started, 15 s later. */
  const afterClose = [...seen, { type: 'closed' } as TurnEvent, fired('recovery')];
  const status = (answer: unknown) => answered(statusCall('socket_close'), answer);
  const recoverCall: TurnCall = {
    kind: 'recover',
    conversationId: 'c1',
    turnId: 't1',
    reason: 'socket_close',
    payload: {} as ChatPartialRecoveryRequest,
  };
  const recovering = [...afterClose, status({ status: 'needs_client_partial', retry_after_seconds: 0 })];
  const settled = ['status none', 'clear idle', 'close 1000', 'resolve c1'];

  it.each<{ name: string; events: TurnEvent[]; last: string[]; recovery?: string | null }>([
    {
      name: 'the check asks the service how the turn stands',
      events: afterClose,
      last: ['call recovery-status'],
    },
    {
      name: 'an ended turn is read and settled',
      events: [
        ...afterClose,
        status({ status: 'already_terminal', retry_after_seconds: 0 }),
        answered({ kind: 'read-terminal', conversationId: 'c1' }, conversation(['user', 'assistant'])),
      ],
      last: settled,
    },
    {
      name: 'an ended turn that cannot be read is checked again in 5 s',
      events: [
        ...afterClose,
        status({ status: 'already_terminal', retry_after_seconds: 0 }),
        { type: 'call-failed', call: { kind: 'read-terminal', conversationId: 'c1' } },
      ],
      last: ['start recovery 5000'],
      recovery: 'partial_recovery_terminal',
    },
    {
      name: 'wait is checked again after at least a second',
      events: [...afterClose, status({ status: 'wait', retry_after_seconds: 0 })],
      last: ['start recovery 1000'],
      recovery: 'wait',
    },
    {
      name: 'a recovering service is checked again when it says',
      events: [...afterClose, status({ status: 'server_recovering', retry_after_seconds: 3 })],
      last: ['start recovery 3000'],
      recovery: 'server_recovering',
    },
    {
      name: 'a service that needs the partial answer waits when nothing was seen',
      events: [
        ...acked,
        { type: 'closed' },
        fired('recovery'),
        status({ status: 'needs_client_partial', retry_after_seconds: 2 }),
      ],
      last: ['start recovery 2000'],
      recovery: 'needs_client_partial',
    },
    { name: 'it gets what was seen', events: recovering, last: ['call recover'] },
    {
      name: 'a running turn is left alone',
      events: [...afterClose, status({ status: 'running', retry_after_seconds: 0 })],
      last: [],
      recovery: null,
    },
    {
      name: 'a failed check is tried again each second for the same reason',
      events: [...afterClose, { type: 'call-failed', call: statusCall('socket_close') }],
      last: ['start recovery 1000'],
      recovery: 'socket_close',
    },
    {
      name: 'an answer that is no object counts as a failed check',
      events: [...afterClose, status(null)],
      last: ['start recovery 1000'],
      recovery: 'socket_close',
    },
    {
      name: 'a recovered turn is read and settled',
      events: [
        ...recovering,
        answered(recoverCall, { status: 'recovered', retry_after_seconds: 0 }),
        answered({ kind: 'read-recovered', conversationId: 'c1', reason: 'socket_close' }, conversation([])),
      ],
      last: settled,
    },
    {
      name: 'a recovered turn that cannot be read is checked again in a second',
      events: [
        ...recovering,
        answered(recoverCall, { status: 'recovered', retry_after_seconds: 0 }),
        {
          type: 'call-failed',
          call: { kind: 'read-recovered', conversationId: 'c1', reason: 'socket_close' },
        },
      ],
      last: ['start recovery 1000'],
      recovery: 'socket_close',
    },
    {
      name: 'a recovery the service has not finished is left to polling',
      events: [...recovering, answered(recoverCall, { status: 'pending', retry_after_seconds: 0 })],
      last: [],
      recovery: null,
    },
    {
      name: 'a failed recovery is checked again in a second',
      events: [...recovering, { type: 'call-failed', call: recoverCall }],
      last: ['start recovery 1000'],
      recovery: 'socket_close',
    },
    {
      name: 'no check is scheduled while a recovery is under way',
      events: [...recovering, opened(), { type: 'closed' }],
      last: ['start idle 10000'],
      recovery: null,
    },
    {
      name: 'a new attempt ends the wait for the recovery under way',
      events: [...recovering, frame(chatEvent('attempt_reset', 2)), { type: 'closed' }],
      last: ['start idle 10000', 'start recovery 15000'],
    },
    {
      name: 'answers after the turn ended change nothing',
      events: [...recovering, { type: 'abort' }, answered(recoverCall, { status: 'recovered' })],
      last: [],
    },
  ])('$name', ({ events, last, recovery }) => {
    const run = drive(events);
    expect(run.last).toEqual(last);
    if (recovery !== undefined) expect(run.state.recovery).toBe(recovery);
  });

  it('recovers with what it saw, under one key per turn, generation and reason', () => {
    const needsPartial = { status: 'needs_client_partial', retry_after_seconds: 0 };
    const run = drive([
      ...afterClose,
      status(needsPartial),
      { type: 'call-failed', call: recoverCall },
      fired('recovery'),
      status(needsPartial),
      { type: 'call-failed', call: recoverCall },
      frame(chatEvent('attempt_reset', 2)),
      frame(chatEvent('answer_delta', 3, { delta: 'again' })),
      fired('recovery'),
      status(needsPartial),
      { type: 'call-failed', call: recoverCall },
      fired('idle'),
      answered({ kind: 'poll', conversationId: 'c1', reason: 'stream_activity' }, conversation([])),
      fired('recovery'),
      answered(statusCall('stream_activity'), needsPartial),
      { type: 'call-failed', call: recoverCall },
      { type: 'closed' },
      fired('recovery'),
      status(needsPartial),
    ]);
    const payloads = run.steps
      .flat()
      .flatMap((e) => (e.type === 'call' && e.call.kind === 'recover' ? [e.call.payload] : []));
    expect(payloads.map((p) => [p.idempotency_key, p.observed_generation, p.reason])).toEqual([
      ['id-1', 0, 'socket_closed'],
      ['id-1', 0, 'socket_closed'],
      ['id-2', 1, 'socket_closed'],
      ['id-3', 1, 'client_idle_timeout'],
      ['id-2', 1, 'socket_closed'],
    ]);
    expect(payloads[0]).toEqual({
      idempotency_key: 'id-1',
      reason: 'socket_closed',
      observed_answer_text: 'seen',
      observed_conversation_seq: 1,
      observed_turn_seq: 1,
      observed_generation: 0,
      last_reset_event_id: null,
      last_client_event_id: 'e1',
    });
    expect(payloads[3]?.observed_answer_text).toBe('again');
  });
});

describe('transitionTurn: endings and stops', () => {
  const stopped = 'abort: Chat generation stopped.';
  it.each<{ name: string; events: TurnEvent[]; last: string[]; from?: TurnState }>([
    {
      name: 'a stop ends every timer and open control and closes as a client stop',
      events: [...acked, steer('s1'), { type: 'closed' }, fired('idle'), { type: 'abort' }],
      last: [
        'status none',
        'clear control:s1',
        'control s1: Chat stream closed before command acknowledgement.',
        'clear poll',
        'clear recovery',
        'close 4000',
        stopped,
      ],
    },
    {
      name: 'a stop before the start only reports it',
      events: [{ type: 'abort' }],
      last: ['status none', 'close 4000', stopped],
    },
    {
      name: 'a stop while the conversation is read never connects',
      from: createTurnState(request('c1')),
      events: [
        { type: 'start' },
        { type: 'abort' },
        answered({ kind: 'read-baseline', conversationId: 'c1' }, conversation([])),
      ],
      last: [],
    },
    {
      name: 'a done with its conversation settles and closes as done',
      events: [...acked, frame(chatEvent('done', 1, { conversation: conversation(['user', 'assistant']) }))],
      last: ['start idle 10000', 'status none', 'clear idle', 'close 1000', 'resolve c1'],
    },
    {
      name: 'a stop after the turn settled does nothing',
      events: [...acked, frame(chatEvent('done', 1, { conversation: conversation([]) })), { type: 'abort' }],
      last: [],
    },
    {
      name: 'a done without its conversation reads it',
      events: [...acked, frame(chatEvent('done', 1))],
      last: ['start idle 10000', 'call read-final'],
    },
    {
      name: 'a cancelled turn that cannot be read fails',
      events: [
        ...acked,
        frame(chatEvent('cancelled', 1)),
        {
          type: 'call-failed',
          call: { kind: 'read-final', conversationId: 'c1', terminalStatus: 'cancelled' },
        },
      ],
      last: [
        'status none',
        'clear idle',
        'close 1000',
        'reject: Chat WebSocket closed before a final conversation was returned.',
      ],
    },
    {
      name: 'a done that cannot be read is left to polling',
      events: [
        ...acked,
        frame(chatEvent('done', 1)),
        {
          type: 'call-failed',
          call: { kind: 'read-final', conversationId: 'c1', terminalStatus: 'completed' },
        },
      ],
      last: [],
    },
  ])('$name', ({ events, last, from }) => {
    expect(drive(events, from).last).toEqual(last);
  });
});

describe('transitionTurn: steering and cancelling', () => {
  it.each<{ name: string; events: TurnEvent[]; last: string[] }>([
    {
      name: 'a control on a socket that is not open is refused',
      events: [steer('s1', false)],
      last: ['control s1: Chat stream is not connected.'],
    },
    {
      name: 'a control waits 15 s for its answer',
      events: [steer('s1')],
      last: ['start control:s1 15000', 'send steer_turn'],
    },
    {
      name: 'its acknowledgement answers it and says nothing about the turn',
      events: [steer('s1'), ackOf('s1', { turn_id: 't1' })],
      last: ['clear control:s1', 'control s1 resolved'],
    },
    {
      name: 'an acknowledgement for another turn refuses it',
      events: [steer('s1'), ackOf('s1', { turn_id: 't2' })],
      last: ['clear control:s1', 'control s1: Chat command acknowledgement did not match the target turn.'],
    },
    {
      name: 'an error answer refuses it with its message',
      events: [steer('s1'), frame({ type: 'error', request_id: 's1', message: 'Too late' })],
      last: ['clear control:s1', 'control s1: Too late'],
    },
    {
      name: 'an error answer without a message refuses it plainly',
      events: [steer('s1'), frame({ type: 'error', request_id: 's1' })],
      last: ['clear control:s1', 'control s1: Chat command failed.'],
    },
    {
      name: 'no answer in time refuses it',
      events: [steer('s1'), fired('control:s1')],
      last: ['control s1: Chat command timed out.'],
    },
    {
      name: 'an answer after the time-out is ignored',
      events: [steer('s1'), fired('control:s1'), ackOf('s1', { turn_id: 't1' })],
      last: [],
    },
    {
      name: 'a control after the turn ended is refused',
      events: [frame(chatEvent('done', 1, { conversation: conversation([]) })), steer('s1')],
      last: ['control s1: Chat stream is not connected.'],
    },
  ])('$name', ({ events, last }) => {
    expect(drive([...acked, ...events]).last).toEqual(last);
  });

  it('steers the turn it was given with the frame the service expects', () => {
    expect(
      drive([...acked, steer('s1')])
        .steps.at(-1)
        ?.at(-1),
    ).toEqual({
      type: 'send',
      frame: {
        type: 'steer_turn',
        idempotency_key: 's1-key',
        conversation_id: 'c1',
        turn_id: 't1',
        message: 'more',
        attachments: [],
        request_id: 's1',
      },
    });
  });
});
