// The chat session socket, which tells the frame whether the service is reachable.
import { createReconnectingSocket } from '../../platform/reconnectingSocket';
import { authenticateFrame, chatStreamUrl, createRequestId } from './protocol';

export type StreamConnectionStatus =
  null | { state: 'connected' } | { state: 'reconnecting'; retryInSeconds: number };

const CHAT_SESSION_BACKOFF_MS = [5000, 10000, 20000, 30000] as const;

export function chatSessionBackoffMs(attempt: number): number {
  return CHAT_SESSION_BACKOFF_MS[Math.max(0, attempt)] ?? 30000;
}

export interface ChatSessionSocketOptions {
  onConnectionStatus?: (status: StreamConnectionStatus) => void;
}

/** Keeps the standing chat connection; any acknowledgement proves it works. Answers the stop function. */
export function openChatSessionSocket(
  accessToken: string,
  options: ChatSessionSocketOptions = {},
): () => void {
  const report = (status: StreamConnectionStatus) => options.onConnectionStatus?.(status);
  const socket = createReconnectingSocket({
    url: chatStreamUrl,
    authFrame: () => authenticateFrame(createRequestId(), accessToken),
    backoffMs: chatSessionBackoffMs,
    onMessage: (frame, handle) => {
      if (typeof frame === 'object' && frame !== null && (frame as { type?: unknown }).type === 'ack') {
        handle.resetBackoff();
        report({ state: 'connected' });
      }
    },
    onError: () => console.warn('[murtavine:chat-session] websocket error'),
    onReconnectCountdown: (seconds) => report({ state: 'reconnecting', retryInSeconds: seconds }),
  });
  return () => {
    report(null);
    socket.close();
  };
}
