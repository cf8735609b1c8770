import { afterEach, describe, expect, it } from 'vitest';
import { resetServerOriginForTests, setMurtavineBaseUrl } from '../platform/serverAddress';
import { knowledgeEventBackoffMs, knowledgeEventsUrl, parseKnowledgeEvent } from './knowledgeEvents';

afterEach(() => resetServerOriginForTests());

describe('parseKnowledgeEvent', () => {
  const base = { type: 'knowledge.event', path: '~/raw/a.md' };
  it.each([
    ['a numeric event id', { ...base, event_id: 3 }, 3],
    ['a numeric string', { ...base, event_id: '12' }, 12],
    ['zero', { ...base, event_id: 0 }, undefined],
    ['a negative id', { ...base, event_id: -4 }, undefined],
    ['a text that is no number', { ...base, event_id: 'abc' }, undefined],
    ['no id', { ...base }, undefined],
    ['a null id', { ...base, event_id: null }, undefined],
    ['an infinite id', { ...base, event_id: 'Infinity' }, undefined],
    ['a path that is no string', { type: 'knowledge.event', event_id: 1, path: 5 }, undefined],
    ['another type', { ...base, type: 'ack', event_id: 1 }, undefined],
    ['no object', 'knowledge.event', undefined],
  ])('%s', (_name, frame, eventId) => {
    expect(parseKnowledgeEvent(frame)?.event_id).toBe(eventId);
  });

  it('fills in the defaults and keeps only an object payload', () => {
    expect(parseKnowledgeEvent({ ...base, event_id: 1, payload: 'origin', parent_path: 7 })).toEqual({
      type: 'knowledge.event',
      event_id: 1,
      event_type: 'knowledge.file_changed',
      action: 'changed',
      path: '~/raw/a.md',
      parent_path: null,
      payload: {},
    });
    const full = parseKnowledgeEvent({
      ...base,
      event_id: 2,
      event_type: 'folder',
      action: 'created',
      parent_path: '~/raw',
      payload: { origin: 'w1', source: 'agent' },
      created_at: '2026-01-01T00:00:00Z',
    });
    expect(full).toMatchObject({
      event_type: 'folder',
      action: 'created',
      parent_path: '~/raw',
      payload: { origin: 'w1', source: 'agent' },
      created_at: '2026-01-01T00:00:00Z',
    });
    expect(parseKnowledgeEvent({ ...base, event_id: 1, payload: [1] })?.payload).toEqual({});
  });
});

it('waits 1, 2, 4, 8 and then 15 seconds for ever', () => {
  expect([0, 1, 2, 3, 4, 5, 50].map(knowledgeEventBackoffMs)).toEqual([
    1000, 2000, 4000, 8000, 15000, 15000, 15000,
  ]);
});

it.each([
  ['https://murtavine.example.com', 'wss://murtavine.example.com/v1/knowledge/events'],
  ['http://127.0.0.1:8123', 'ws://127.0.0.1:8123/v1/knowledge/events'],
  ['HTTPS://Upper.example', 'wss://upper.example/v1/knowledge/events'],
])('%s gives %s', async (address, url) => {
  await setMurtavineBaseUrl(address);
  expect(knowledgeEventsUrl()).toBe(url);
});
