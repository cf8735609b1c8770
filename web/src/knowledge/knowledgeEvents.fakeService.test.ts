// The knowledge-event socket against the fake service over real sockets. The
// socket is the ws package's: jsdom's own fails inside Vitest, where its
// events are not the Event class Node's EventTarget expects.
import { afterAll, afterEach, beforeAll, expect, it, vi } from 'vitest';
import WebSocket from 'ws';
import { startFakeService, type Started } from '../../e2e/support/processes';
import { resetServerOriginForTests, setMurtavineBaseUrl } from '../platform/serverAddress';
import { openKnowledgeEventSocket, type KnowledgeEvent } from './knowledgeEvents';

interface SocketLog {
  open: boolean;
  authenticate: { access_token: string; after_id: number } | null;
  closeCode: number | null;
  closeReason: string | null;
}

let service: Started;
let base = '';

const control = async <T>(name: string, body?: unknown): Promise<T> => {
  const response = await fetch(`${base}/__control/${name}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return (await response.json()) as T;
};
const sockets = () => control<SocketLog[]>('knowledge/sockets');

async function signIn(): Promise<string> {
  const response = await fetch(`${base}/v1/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: 'ada@example.test', password: 'correct-horse' }),
  });
  return ((await response.json()) as { tokens: { access_token: string } }).tokens.access_token;
}

beforeAll(async () => {
  service = await startFakeService();
  base = service.url;
});
afterAll(() => service.stop());
afterEach(() => {
  vi.useRealTimers();
  resetServerOriginForTests();
});

it('resumes after the highest event id, passes lower ones on and starts at 0 with a new token', async () => {
  vi.stubGlobal('WebSocket', WebSocket);
  vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['setTimeout', 'clearTimeout'] });
  await control('reset', {});
  await setMurtavineBaseUrl(base);
  const token = await signIn();
  const events: KnowledgeEvent[] = [];
  let syncRequired = 0;
  const callbacks = {
    onEvent: (e: KnowledgeEvent) => events.push(e),
    onSyncRequired: () => (syncRequired += 1),
  };
  const stop = openKnowledgeEventSocket(token, callbacks);

  await vi.waitFor(async () => expect((await sockets())[0]?.authenticate?.after_id).toBe(0));
  expect((await sockets())[0]?.authenticate?.access_token).toBe(token);
  await control('knowledge/events', {
    events: [
      { event_id: 5, path: '~/raw/a.md' },
      { event_id: 9, path: '~/raw/b.md' },
    ],
  });
  await vi.waitFor(() => expect(events.map((e) => e.event_id)).toEqual([5, 9]));

  await control('knowledge/drop', {});
  await vi.waitFor(async () => expect((await sockets()).filter((s) => s.open)).toHaveLength(0));
  await vi.advanceTimersByTimeAsync(1000);
  await vi.waitFor(async () => expect((await sockets())[1]?.authenticate?.after_id).toBe(9));

  await control('knowledge/send', { frame: { type: 'knowledge.event', event_id: 7, path: '~/raw/c.md' } });
  await vi.waitFor(() => expect(events.map((e) => e.event_id)).toEqual([5, 9, 7]));
  await control('knowledge/send', { frame: { type: 'sync_required' } });
  await vi.waitFor(() => expect(syncRequired).toBe(1));
  await control('knowledge/drop', {});
  await vi.advanceTimersByTimeAsync(1000);
  await vi.waitFor(async () => expect((await sockets())[2]?.authenticate?.after_id).toBe(9));

  // What the session does when the token changes: stop, then open anew.
  stop();
  const next = await signIn();
  const stopNext = openKnowledgeEventSocket(next, callbacks);
  await vi.waitFor(async () => {
    const log = await sockets();
    expect([log[2]?.closeCode, log[2]?.closeReason]).toEqual([1000, 'app-socket-closed']);
    expect(log[3]?.authenticate).toMatchObject({ access_token: next, after_id: 0 });
  });
  stopNext();
});
