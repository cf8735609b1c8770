import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeWebSocket } from '../test/fakeWebSocket';
import { createReconnectingSocket } from './reconnectingSocket';

let ws: ReturnType<typeof installFakeWebSocket>;

beforeEach(() => {
  vi.useFakeTimers();
  ws = installFakeWebSocket();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('createReconnectingSocket', () => {
  it('authenticates first on every connection, asks for the address each time, and reconnects after each close', () => {
    let n = 0;
    const onOpen = vi.fn();
    const onMessage = vi.fn();
    const socket = createReconnectingSocket({
      url: () => `ws://127.0.0.1/${(n += 1)}`,
      authFrame: () => ({ type: 'authenticate', n }),
      backoffMs: (attempt) => 1000 * (attempt + 1),
      onMessage,
      onOpen,
    });
    ws.last.open();
    expect(ws.last.sent).toEqual([{ type: 'authenticate', n: 1 }]);
    expect(onOpen).toHaveBeenCalledWith(socket);
    expect(socket.isOpen()).toBe(true);

    ws.last.receive('not json');
    ws.last.receive(new ArrayBuffer(2));
    ws.last.receive({ type: 'x' });
    expect(onMessage.mock.calls.map((c) => c[0])).toEqual([{ type: 'x' }]);

    ws.last.drop();
    expect(socket.isOpen()).toBe(false);
    socket.send({ type: 'lost' });
    vi.advanceTimersByTime(999);
    expect(ws.sockets).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(ws.sockets.map((s) => s.url)).toEqual(['ws://127.0.0.1/1', 'ws://127.0.0.1/2']);
    // A connection that never opens still counts as an attempt: the next wait is longer.
    ws.last.drop();
    vi.advanceTimersByTime(1999);
    expect(ws.sockets).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(ws.sockets).toHaveLength(3);
    socket.close();
    expect(ws.last.closedWith).toEqual({ code: 1000, reason: 'app-socket-closed' });
  });
});
