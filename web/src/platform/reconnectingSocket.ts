// One service socket that authenticates on every connection and reconnects
// after each close, waiting as long as the caller's back-off says.

export const CLOSE_APP_SOCKET = { code: 1000, reason: 'app-socket-closed' } as const;

/** A fresh id for a frame's request_id or an idempotency key. */
export function createRequestId(): string {
  const source = globalThis.crypto;
  if (source !== undefined && typeof source.randomUUID === 'function') return source.randomUUID();
  return `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

/** Text that parses as JSON; anything else (binary, broken text) is nothing. */
export function parseSocketJson(data: unknown): unknown {
  if (typeof data !== 'string') return undefined;
  try {
    return JSON.parse(data) as unknown;
  } catch {
    return undefined;
  }
}

export interface CloseReason {
  code: number;
  reason: string;
}

export interface ReconnectingSocket {
  send(frame: unknown): void;
  resetBackoff(): void;
  /** Connects again after the next back-off wait, whether or not this connection has closed. */
  reconnect(): void;
  close(how?: CloseReason): void;
  isOpen(): boolean;
}

export interface ReconnectingSocketOptions {
  url: () => string;
  authFrame: () => unknown;
  backoffMs: (attempt: number) => number;
  onMessage: (frame: unknown, socket: ReconnectingSocket) => void;
  onOpen?: (socket: ReconnectingSocket) => void;
  onError?: () => void;
  onReconnectCountdown?: (seconds: number) => void;
  /** Each close of the current connection, before the reconnection; closing here ends it for good. */
  onClose?: (socket: ReconnectingSocket) => void;
  /** Reconnections allowed since the last resetBackoff(); past them `onGiveUp` runs instead. */
  maxReconnections?: number;
  onGiveUp?: () => void;
  /** How close() without a reason, and a replaced connection, end. */
  closeWith?: CloseReason;
}

// WebSocket ready states, spelled out so a stand-in constructor needs no statics.
export const WS_OPEN = 1;
export const WS_CLOSING = 2;

const COUNTDOWN_TICK_MS = 1000;

export function createReconnectingSocket(options: ReconnectingSocketOptions): ReconnectingSocket {
  let socket: WebSocket | null = null;
  let reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  let countdownTimer: ReturnType<typeof setInterval> | null = null;
  let attempt = 0;
  let closed = false;
  const closeWith = options.closeWith ?? CLOSE_APP_SOCKET;

  const stopCountdown = () => {
    if (countdownTimer !== null) clearInterval(countdownTimer);
    countdownTimer = null;
  };
  const cancelReconnect = () => {
    if (reconnectTimer !== null) clearTimeout(reconnectTimer);
    reconnectTimer = null;
    stopCountdown();
  };

  const handle: ReconnectingSocket = {
    send(frame) {
      if (socket !== null && socket.readyState === WS_OPEN) socket.send(JSON.stringify(frame));
    },
    resetBackoff() {
      attempt = 0;
      cancelReconnect();
    },
    reconnect: () => scheduleReconnect(),
    close(how = closeWith) {
      if (closed) return;
      closed = true;
      cancelReconnect();
      const current = socket;
      socket = null;
      if (current !== null && current.readyState < WS_CLOSING) {
        current.close(how.code, how.reason);
      }
    },
    isOpen: () => socket !== null && socket.readyState === WS_OPEN,
  };

  function scheduleReconnect() {
    if (closed || reconnectTimer !== null) return;
    if (options.maxReconnections !== undefined && attempt >= options.maxReconnections) {
      options.onGiveUp?.();
      return;
    }
    const delay = options.backoffMs(attempt);
    attempt += 1;
    const report = options.onReconnectCountdown;
    if (report) {
      let seconds = Math.round(delay / 1000);
      report(seconds);
      countdownTimer = setInterval(() => {
        seconds = Math.max(0, seconds - 1);
        report(seconds);
      }, COUNTDOWN_TICK_MS);
    }
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null;
      stopCountdown();
      connect();
    }, delay);
  }

  function connect() {
    if (closed) return;
    const previous = socket;
    const ws = new WebSocket(options.url());
    socket = ws;
    if (previous !== null && previous.readyState < WS_CLOSING)
      previous.close(closeWith.code, closeWith.reason);
    ws.onopen = () => {
      if (socket !== ws) return;
      ws.send(JSON.stringify(options.authFrame()));
      options.onOpen?.(handle);
    };
    ws.onmessage = (event: MessageEvent) => {
      if (socket !== ws) return;
      const frame = parseSocketJson(event.data);
      if (frame !== undefined) options.onMessage(frame, handle);
    };
    ws.onerror = () => options.onError?.();
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      if (closed) return;
      options.onClose?.(handle);
      scheduleReconnect();
    };
  }

  connect();
  return handle;
}
