// One turn against the fake service's real chat stream, over real sockets.
import { afterAll, afterEach, beforeAll, expect, it, vi } from 'vitest';
import WebSocket from 'ws';
import { startFakeService, type Started } from '../../../e2e/support/processes';
import { resetServerOriginForTests, setMurtavineBaseUrl } from '../../platform/serverAddress';
import type { StreamConnectionStatus } from './sockets';
import { streamChatTurn } from './turnClient';

let service: Started;
let base = '';

const control = async (name: string, body?: unknown) => {
  const response = await fetch(`${base}/__control/${name}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return response.json() as Promise<Record<string, unknown>>;
};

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

it('settles a turn with a duplicate, a held-back event and a drop with the stored conversation', async () => {
  vi.stubGlobal('WebSocket', WebSocket);
  // Real time runs on; only the reconnection wait is skipped ahead.
  vi.useFakeTimers({
    shouldAdvanceTime: true,
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'],
  });
  await setMurtavineBaseUrl(base);
  const token = await signIn();
  await control('chat/turns', {
    script: [
      { delta: 'The' },
      { duplicate: true },
      { holdBack: { delta: ' quick' } },
      { delta: ' brown' },
      { wait: 100 },
      { drop: null },
      { delta: ' fox' },
      { done: {} },
    ],
  });
  const deltas: string[] = [];
  const statuses: StreamConnectionStatus[] = [];
  let reconnecting!: () => void;
  const sawReconnecting = new Promise<void>((resolve) => (reconnecting = resolve));
  const turn = streamChatTurn(token, 'Say hello', {
    onDelta: (text) => deltas.push(text),
    onConnectionStatus: (status) => {
      statuses.push(status);
      if (status?.state === 'reconnecting') reconnecting();
    },
  });
  await sawReconnecting;
  vi.advanceTimersByTime(5000);
  const conversation = await turn;

  expect(deltas.join('')).toBe('The quick brown fox');
  const stored = await (
    await fetch(`${base}/v1/chat-conversations/${conversation.id}`, {
      headers: { Authorization: `Bearer ${token}` },
    })
  ).json();
  expect(conversation).toEqual(stored);
  expect(stored.messages.map((m: { role: string; content: string }) => [m.role, m.content])).toEqual([
    ['user', 'Say hello'],
    ['assistant', 'The quick brown fox'],
  ]);
  expect(statuses.at(-1)).toBeNull();

  // The token went only into "authenticate" frames, never into the address.
  const sockets = (await control('chat/frames')) as unknown as Array<{
    url: string;
    frames: Array<Record<string, unknown>>;
  }>;
  expect(sockets).toHaveLength(2);
  for (const socket of sockets) {
    expect(socket.url).not.toContain(token);
    const carrying = socket.frames.filter((f) => JSON.stringify(f).includes(token)).map((f) => f.type);
    expect(carrying).toEqual(['authenticate']);
  }
  for (let i = 0; i < 100 && (await control('chat/sockets')).open !== 0; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    vi.advanceTimersByTime(20);
  }
  expect(await control('chat/sockets')).toEqual({ open: 0 });
});
