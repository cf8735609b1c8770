import { describe, expect, it } from 'vitest';
import { normalizeChatStreamFrame, type ChatStreamFrame } from './protocol';
import {
  applyAnswerDelta,
  createChatStreamState,
  reduceChatStreamFrame,
  suffixPrefixOverlap,
  type ChatStreamAction,
  type ChatStreamState,
} from './reducer';

interface EventOptions {
  conv?: string;
  turn?: string;
  delivery?: 'live' | 'replay';
  id?: string;
}

/** A service event as the turn client sees it after normalising. */
function ev(eventType: string, seq: number, turnSeq: number, payload: object = {}, o: EventOptions = {}) {
  const frame = normalizeChatStreamFrame({
    type: 'chat.event',
    event_type: eventType,
    event_id: o.id ?? `e${seq}`,
    conversation_id: o.conv ?? 'c1',
    turn_id: o.turn ?? 't1',
    conversation_seq: seq,
    turn_seq: turnSeq,
    delivery: o.delivery ?? 'live',
    payload,
  });
  if (frame === null) throw new Error('fixture event did not normalise');
  return frame;
}
const delta = (seq: number, turnSeq: number, text: string, o: EventOptions = {}) =>
  ev('answer_delta', seq, turnSeq, { delta: text }, o);
const ack = (conversationId = 'c1', turnId = 't1', requestId = 'r'): ChatStreamFrame => ({
  type: 'ack',
  request_id: requestId,
  conversation_id: conversationId,
  turn_id: turnId,
});

function run(
  frames: ChatStreamFrame[],
  originalConversationId: string | null = null,
  start?: ChatStreamState,
) {
  let state = start ?? createChatStreamState(originalConversationId);
  const actions: ChatStreamAction[][] = [];
  for (const frame of frames) {
    const result = reduceChatStreamFrame(state, frame, { originalConversationId });
    state = result.state;
    actions.push(result.actions);
  }
  return { state, actions, types: actions.map((list) => list.map((a) => a.type)) };
}

const shown = (actions: ChatStreamAction[][]) =>
  actions
    .flat()
    .map((a) => (a.type === 'emit-delta' ? a.text : ''))
    .join('');

describe('reduceChatStreamFrame', () => {
  it.each<{
    name: string;
    original?: string | null;
    frames: ChatStreamFrame[];
    text: string;
    lastTypes: string[];
    state?: Partial<ChatStreamState>;
  }>([
    {
      name: 'a duplicate sequence number is dropped and the text shown once',
      frames: [delta(1, 1, 'a'), delta(2, 2, 'b'), delta(2, 2, 'b'), delta(3, 3, 'c')],
      text: 'abc',
      lastTypes: ['schedule-idle-polling', 'emit-delta'],
      state: { lastConversationSeq: 3 },
    },
    {
      name: 'a gap asks for a replay and is not shown',
      frames: [delta(1, 1, 'a'), delta(2, 2, 'b'), delta(4, 4, 'd')],
      text: 'ab',
      lastTypes: ['request-replay'],
      state: { lastConversationSeq: 2 },
    },
    {
      name: 'a transient delta is shown at once and bridged by the +2/+2 event',
      frames: [ack(), delta(1, 1, 'a'), delta(-1, -1, 'b'), delta(3, 3, 'c')],
      text: 'abc',
      lastTypes: ['schedule-idle-polling', 'emit-delta'],
      state: { lastConversationSeq: 3, pendingTransientAnswerDelta: false },
    },
    {
      name: 'the same transient text twice in a row is shown once',
      frames: [ack(), delta(-1, -1, 'xy'), delta(-1, -1, 'xy')],
      text: 'xy',
      lastTypes: ['drop'],
      state: { pendingTransientAnswerDelta: true },
    },
    {
      name: 'a transient delta after done is dropped',
      frames: [ack(), ev('done', 1, 1, { conversation: { id: 'c1' } }), delta(-1, -1, 'late')],
      text: '',
      lastTypes: ['drop'],
      state: { turnSettled: true },
    },
    {
      name: 'a replay trims what the shown text already ends with',
      frames: [delta(1, 1, 'hello'), delta(2, 2, 'lo world', { delivery: 'replay' })],
      text: 'hello world',
      lastTypes: ['schedule-idle-polling', 'emit-delta'],
    },
    {
      name: 'a replay the shown text already ends with adds nothing',
      frames: [delta(1, 1, 'hello'), delta(2, 2, 'llo', { delivery: 'replay' })],
      text: 'hello',
      lastTypes: ['schedule-idle-polling'],
      state: { lastConversationSeq: 2 },
    },
    {
      name: 'a live delta is never trimmed',
      frames: [delta(1, 1, 'hello'), delta(2, 2, 'lo')],
      text: 'hellolo',
      lastTypes: ['schedule-idle-polling', 'emit-delta'],
    },
    {
      name: 'an appended turn aligns to the conversation sequence after its ack',
      original: 'c1',
      frames: [ack('c1', 't2'), delta(41, 1, 'a', { turn: 't2' })],
      text: 'a',
      lastTypes: ['schedule-idle-polling', 'emit-delta'],
      state: { lastConversationSeq: 41 },
    },
    {
      name: 'an appended turn aligns past a transient delta on both numbers',
      original: 'c1',
      frames: [ack('c1', 't2'), delta(-1, -1, 'a', { turn: 't2' }), delta(42, 2, 'b', { turn: 't2' })],
      text: 'ab',
      lastTypes: ['schedule-idle-polling', 'emit-delta'],
      state: { lastConversationSeq: 42 },
    },
    {
      name: 'a gap keeps the alignment it made',
      original: 'c1',
      frames: [ack('c1', 't2'), delta(41, 3, 'a', { turn: 't2' })],
      text: '',
      lastTypes: ['request-replay'],
      state: { lastConversationSeq: 40 },
    },
    {
      name: 'an event of another conversation is dropped',
      frames: [delta(1, 1, 'a'), delta(2, 2, 'b', { conv: 'c2' })],
      text: 'a',
      lastTypes: ['drop'],
      state: { currentConversationId: 'c1' },
    },
    {
      name: 'a live event without turn_seq is dropped',
      frames: [
        {
          type: 'answer_delta',
          conversation_id: 'c1',
          turn_id: 't1',
          conversation_seq: 1,
          delivery: 'live',
          delta: 'a',
        },
      ],
      text: '',
      lastTypes: ['drop'],
      state: { currentConversationId: null },
    },
    {
      name: 'an attempt reset empties the text and counts the generation',
      frames: [delta(1, 1, 'a'), ev('attempt_reset', 2, 2, {}, { id: 'reset-1' })],
      text: 'a',
      lastTypes: ['schedule-idle-polling', 'emit-attempt-reset'],
      state: {
        streamedAnswerText: '',
        observedPartialText: '',
        observedGeneration: 1,
        lastResetEventId: 'reset-1',
      },
    },
    {
      name: 'done with a conversation resolves with it',
      frames: [ev('done', 1, 1, { conversation: { id: 'c1' } })],
      text: '',
      lastTypes: ['schedule-idle-polling', 'resolve-with'],
      state: { turnSettled: true },
    },
    {
      name: 'done without one but with a known conversation reads it',
      frames: [ev('done', 1, 1, { status: 'failed' })],
      text: '',
      lastTypes: ['schedule-idle-polling', 'resolve-by-fetch'],
    },
    {
      name: 'an ack gives schedule-idle-polling, connected and ack in that order',
      frames: [ack('c9', 't9')],
      text: '',
      lastTypes: ['schedule-idle-polling', 'connected', 'ack'],
      state: { currentConversationId: 'c9', activeTurnId: 't9' },
    },
    {
      name: 'an ack without a conversation skips the idle polling',
      frames: [{ type: 'ack', request_id: 'r' }],
      text: '',
      lastTypes: ['connected', 'ack'],
      state: { currentConversationId: null, activeTurnId: null },
    },
    {
      name: 'an unsequenced error fails the turn, with a default text',
      frames: [{ type: 'error' }],
      text: '',
      lastTypes: ['stream-error'],
    },
  ])('$name', ({ original = null, frames, text, lastTypes, state }) => {
    const result = run(frames, original);
    expect(shown(result.actions)).toBe(text);
    expect(result.types.at(-1)).toEqual(lastTypes);
    if (state) expect(result.state).toMatchObject(state);
  });

  it('rejects a cancelled turn that never learnt its conversation, and only such endings', () => {
    const cancelled: ChatStreamFrame = { type: 'cancelled', conversation_id: undefined, delivery: 'live' };
    // A sequenced ending without a conversation cannot come from the wire;
    // an unsequenced one is how a turn that never learnt its id ends.
    const bare = { type: 'cancelled' } as ChatStreamFrame;
    expect(run([bare]).actions[0]).toEqual([
      { type: 'reject', message: 'Chat WebSocket closed before a final conversation was returned.' },
    ]);
    expect(run([{ type: 'done', status: 'failed' }]).types[0]).toEqual(['reject']);
    expect(run([{ type: 'done' }]).types[0]).toEqual([]);
    expect(run([cancelled]).types[0]).toEqual(['drop']);
  });

  it('never changes the state it is given', () => {
    const start = run([ack(), delta(1, 1, 'a')]).state;
    const frozen = structuredClone(start);
    reduceChatStreamFrame(start, delta(2, 2, 'b'), { originalConversationId: null });
    reduceChatStreamFrame(start, ev('attempt_reset', 2, 2), { originalConversationId: null });
    expect(start).toEqual(frozen);
  });

  it('reads warnings and activities into their records', () => {
    const { actions } = run([
      ev('warning', 1, 1, { message: 'careful', turns_remaining: 2 }),
      ev('tool_call', 2, 2, { message: 'Reading', path: '/a', count: '3' }),
    ]);
    expect(actions[0]?.[1]).toMatchObject({
      type: 'emit-warning',
      warning: { message: 'careful', turnsRemaining: 2 },
    });
    expect(actions[1]?.[1]).toMatchObject({
      type: 'emit-activity',
      activity: { message: 'Reading', path: '/a', count: null, tool: null },
    });
  });
});

describe('applyAnswerDelta', () => {
  it('adds text to the observed partial only for the active turn', () => {
    const base = { ...createChatStreamState('c1'), activeTurnId: 't1', streamedAnswerText: 'x' };
    const meta = {
      eventId: 'e',
      conversationId: 'c1',
      turnId: 't0',
      conversationSeq: 1,
      turnSeq: 1,
      delivery: 'live' as const,
    };
    const other = applyAnswerDelta(base, 'y', meta, false);
    expect(other.state).toMatchObject({
      streamedAnswerText: 'xy',
      observedPartialText: '',
      lastClientEventId: null,
    });
    const mine = applyAnswerDelta(base, 'y', { ...meta, turnId: 't1' }, false);
    expect(mine.state).toMatchObject({ observedPartialText: 'y', lastClientEventId: 'e' });
  });
});

describe('suffixPrefixOverlap', () => {
  it.each([
    ['hello', 'lo world', 2],
    ['hello', 'xyz', 0],
    ['', 'abc', 0],
    ['abc', 'abc', 3],
    // Counted in UTF-16 units: the emoji is two.
    ['hi 😀', '😀!', 2],
  ])('%j and %j overlap by %i', (text, piece, expected) => {
    expect(suffixPrefixOverlap(text, piece)).toBe(expected);
  });
});
