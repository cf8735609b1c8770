import { afterEach, describe, expect, it, vi } from 'vitest';
import { resetServerOriginForTests, setMurtavineBaseUrl } from '../../platform/serverAddress';
import {
  appendTurnFrame,
  cancelTurnFrame,
  chatStreamUrl,
  createRequestId,
  normalizeChatStreamFrame,
  readChatEventMeta,
  startTurnFrame,
  steerTurnFrame,
} from './protocol';

const envelope = (overrides: Record<string, unknown> = {}) => ({
  type: 'chat.event',
  event_type: 'answer_delta',
  event_id: 'e1',
  conversation_id: 'c1',
  turn_id: 't1',
  conversation_seq: 1,
  turn_seq: 1,
  delivery: 'live',
  payload: { delta: 'Hi' },
  ...overrides,
});

afterEach(() => resetServerOriginForTests());

describe('normalizeChatStreamFrame', () => {
  it.each([
    ['nothing parsed', undefined, null],
    ['an array', [1], null],
    ['an ack passes unchanged', { type: 'ack', request_id: 'r' }, { type: 'ack', request_id: 'r' }],
    ['a bare done is dropped', { type: 'done', conversation: { id: 'c1' } }, null],
    ['a bare cancelled is dropped', { type: 'cancelled' }, null],
    ['a numeric-text sequence drops the event', envelope({ conversation_seq: '5' }), null],
    ['a fractional turn sequence drops the event', envelope({ turn_seq: 1.5 }), null],
    ['an unknown delivery drops the event', envelope({ delivery: 'later' }), null],
    ['a payload that is an array drops the event', envelope({ payload: ['x'] }), null],
    ['a missing payload drops the event', envelope({ payload: undefined }), null],
    ['a missing event type drops the event', envelope({ event_type: undefined }), null],
    ['a missing event id drops the event', envelope({ event_id: undefined }), null],
    [
      'a sequenced event lays the payload over the envelope',
      envelope({ payload: { delta: 'Hi', conversation_id: 'c2' } }),
      {
        type: 'answer_delta',
        event_id: 'e1',
        conversation_id: 'c2',
        turn_id: 't1',
        conversation_seq: 1,
        turn_seq: 1,
        delivery: 'live',
        delta: 'Hi',
      },
    ],
    [
      'a title needs only the conversation and turn',
      {
        type: 'chat.event',
        event_type: 'title',
        conversation_id: 'c1',
        turn_id: 't1',
        conversation_seq: 9,
        payload: { conversation: { id: 'c1', title: 'T' } },
      },
      { type: 'title', conversation_id: 'c1', turn_id: 't1', conversation: { id: 'c1', title: 'T' } },
    ],
    [
      'a title without a turn is dropped',
      { type: 'chat.event', event_type: 'title', conversation_id: 'c1', payload: {} },
      null,
    ],
  ])('%s', (_name, input, expected) => {
    expect(normalizeChatStreamFrame(input)).toEqual(expected);
  });

  it('keeps the envelope fields first, in order, before the payload', () => {
    const frame = normalizeChatStreamFrame(envelope({ payload: { delta: 'x', extra: 1 } }));
    expect(Object.keys(frame ?? {})).toEqual([
      'type',
      'event_id',
      'conversation_id',
      'turn_id',
      'conversation_seq',
      'turn_seq',
      'delivery',
      'delta',
      'extra',
    ]);
  });
});

describe('readChatEventMeta', () => {
  it('reads fields of the wrong type as none', () => {
    expect(readChatEventMeta({ event_id: 3, conversation_id: 'c', turn_seq: '2', delivery: 'x' })).toEqual({
      eventId: null,
      conversationId: 'c',
      turnId: null,
      conversationSeq: null,
      turnSeq: null,
      delivery: null,
    });
  });
});

describe('chatStreamUrl', () => {
  it.each([
    ['https://chat.example.test:8443', 'wss://chat.example.test:8443/v1/chat-stream'],
    ['http://127.0.0.1:8000', 'ws://127.0.0.1:8000/v1/chat-stream'],
  ])('%s gives %s, read anew for each connection', async (address, expected) => {
    await setMurtavineBaseUrl(address);
    expect(chatStreamUrl()).toBe(expected);
  });
});

describe('createRequestId', () => {
  it('is a canonical lower-case UUID, or time and base-36 digits without one', () => {
    expect(createRequestId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    vi.stubGlobal('crypto', {});
    expect(createRequestId()).toMatch(/^\d+-[0-9a-z]+$/);
  });
});

describe('client frames', () => {
  it('write their keys in protocol order', () => {
    expect(Object.keys(startTurnFrame('r', 'k', [], null, 'm'))).toEqual([
      'type',
      'request_id',
      'idempotency_key',
      'conversation',
      'message',
    ]);
    expect(startTurnFrame('r', 'k', [], 'p', 'm').conversation).toEqual({
      attachments: [],
      project_id: 'p',
      scoped_murtavine_path: null,
    });
    expect(Object.keys(appendTurnFrame('r', 'k', 'c', 'm', []))).toEqual([
      'type',
      'request_id',
      'idempotency_key',
      'conversation_id',
      'message',
      'attachments',
    ]);
    expect(Object.keys(steerTurnFrame('k', 'c', 't', 'm', [], 'r'))).toEqual([
      'type',
      'idempotency_key',
      'conversation_id',
      'turn_id',
      'message',
      'attachments',
      'request_id',
    ]);
    expect(Object.keys(cancelTurnFrame('c', 't', 'user_requested', 'r'))).toEqual([
      'type',
      'conversation_id',
      'turn_id',
      'reason',
      'request_id',
    ]);
  });
});
