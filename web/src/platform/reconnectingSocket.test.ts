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

describe('what a caller decides', () => {
  const open = (extra: Partial<Parameters<typeof createReconnectingSocket>[0]> = {}) =>
    createReconnectingSocket({
      url: () => 'ws://127.0.0.1/s',
      authFrame: () => ({ type: 'authenticate' }),
      backoffMs: () => 1000,
      onMessage: () => undefined,
      ...extra,
    });

  it('gives up past the allowed reconnections, and a reset allows them again', () => {
    const onGiveUp = vi.fn();
    const socket = open({ maxReconnections: 2, onGiveUp });
    for (let drop = 0; drop < 2; drop += 1) {
      ws.last.drop();
      vi.advanceTimersByTime(1000);
    }
    socket.resetBackoff();
    ws.last.drop();
    vi.advanceTimersByTime(1000);
    ws.last.drop();
    vi.advanceTimersByTime(1000);
    expect(ws.sockets).toHaveLength(5);
    expect(onGiveUp).not.toHaveBeenCalled();
    ws.last.drop();
    expect(onGiveUp).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(60_000);
    expect(ws.sockets).toHaveLength(5);
  });

  it('closing in onClose ends it with no reconnection', () => {
    const socket = open({ onClose: (handle) => handle.close() });
    ws.last.open();
    ws.last.drop();
    vi.advanceTimersByTime(60_000);
    expect(ws.sockets).toHaveLength(1);
    expect(socket.isOpen()).toBe(false);
  });

  it('reconnect() replaces an open connection after the wait, closing the old one as told', () => {
    const onClose = vi.fn();
    const socket = open({ closeWith: { code: 1000, reason: 'done' }, onClose });
    const first = ws.last;
    first.open();
    socket.reconnect();
    socket.reconnect();
    vi.advanceTimersByTime(1000);
    expect(ws.sockets).toHaveLength(2);
    expect(first.closedWith).toEqual({ code: 1000, reason: 'done' });
    // The replaced connection's close is no close of the socket.
    first.drop();
    expect(onClose).not.toHaveBeenCalled();
    vi.advanceTimersByTime(60_000);
    expect(ws.sockets).toHaveLength(2);
    ws.last.open();
    socket.close({ code: 4000, reason: 'client-stop' });
    expect(ws.last.closedWith).toEqual({ code: 4000, reason: 'client-stop' });
  });
});
