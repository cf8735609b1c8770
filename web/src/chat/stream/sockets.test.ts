import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeWebSocket } from '../../test/fakeWebSocket';
import { chatSessionBackoffMs, openChatSessionSocket, type StreamConnectionStatus } from './sockets';

let ws: ReturnType<typeof installFakeWebSocket>;

beforeEach(() => {
  vi.useFakeTimers();
  ws = installFakeWebSocket();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('openChatSessionSocket', () => {
  function open() {
    const statuses: StreamConnectionStatus[] = [];
    const stop = openChatSessionSocket('token-1', { onConnectionStatus: (s) => statuses.push(s) });
    return { statuses, stop };
  }
  const reconnecting = (retryInSeconds: number) => ({ state: 'reconnecting', retryInSeconds });

  it('waits 5, 10, 20, 30 and 30 seconds, and one ack brings the wait back to 5', () => {
    const { statuses } = open();
    const waits: number[] = [];
    for (let drop = 0; drop < 5; drop += 1) {
      const before = ws.sockets.length;
      ws.last.drop(true);
      const first = statuses.at(-1) as { retryInSeconds: number };
      waits.push(first.retryInSeconds);
      vi.advanceTimersByTime(first.retryInSeconds * 1000 - 1);
      expect(ws.sockets).toHaveLength(before);
      vi.advanceTimersByTime(1);
      expect(ws.sockets).toHaveLength(before + 1);
    }
    expect(waits).toEqual([5, 10, 20, 30, 30]);
    expect(chatSessionBackoffMs(99)).toBe(30000);

    ws.last.open();
    ws.last.receive({ type: 'ack', request_id: 'any' });
    expect(statuses.at(-1)).toEqual({ state: 'connected' });
    ws.last.drop();
    expect(statuses.at(-1)).toEqual(reconnecting(5));
    expect(console.warn).toHaveBeenCalledWith('[murtavine:chat-session] websocket error');
  });

  it('counts down each second to 0 and stays at 0 through an unacknowledged connection', () => {
    const { statuses } = open();
    ws.last.open();
    expect(ws.last.sent).toEqual([
      { type: 'authenticate', request_id: expect.any(String), access_token: 'token-1' },
    ]);
    ws.last.drop();
    vi.advanceTimersByTime(5000);
    expect(statuses).toEqual([5, 4, 3, 2, 1, 0].map(reconnecting));
    ws.last.open();
    ws.last.receive({ type: 'error', message: 'no' });
    ws.last.receive({ type: 'chat.event' });
    vi.advanceTimersByTime(60_000);
    expect(statuses.at(-1)).toEqual(reconnecting(0));
    ws.last.receive({ type: 'ack' });
    expect(statuses.at(-1)).toEqual({ state: 'connected' });
  });

  it('stop while waiting cancels the reconnection and reports none before closing', () => {
    const { statuses, stop } = open();
    ws.last.open();
    ws.last.drop();
    stop();
    expect(statuses.at(-1)).toBeNull();
    vi.advanceTimersByTime(120_000);
    expect(ws.sockets).toHaveLength(1);
    expect(statuses.at(-1)).toBeNull();
  });

  it('stop on an open socket closes it with 1000 "app-socket-closed"', () => {
    const { stop } = open();
    ws.last.open();
    stop();
    expect(ws.last.closedWith).toEqual({ code: 1000, reason: 'app-socket-closed' });
    ws.last.drop();
    vi.advanceTimersByTime(120_000);
    expect(ws.sockets).toHaveLength(1);
  });
});
