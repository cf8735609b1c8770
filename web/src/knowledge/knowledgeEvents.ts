// The knowledge-event stream: one socket per access token that announces
// changes to the knowledge base. It asks on every connection for the events
// after the highest one it has seen, so a reconnection misses nothing.
import { createReconnectingSocket, createRequestId, serviceApiBase } from '../platform';

export interface KnowledgeEvent {
  type: 'knowledge.event';
  event_id: number;
  event_type: string;
  action: string;
  path: string;
  parent_path: string | null;
  payload: Record<string, unknown>;
  created_at?: string;
}

export interface KnowledgeEventCallbacks {
  onEvent?: (event: KnowledgeEvent) => void;
  onSyncRequired?: () => void;
  onError?: (message: string) => void;
}

export const KNOWLEDGE_SOCKET_FAILED = 'Knowledge event socket failed.';
const MAX_BACKOFF_MS = 15_000;
const BASE_BACKOFF_MS = 1000;
const MAX_DOUBLINGS = 4;

/** The socket's address below the service; "https:" gives "wss:", anything else "ws:". */
export function knowledgeEventsUrl(): string {
  const url = `${serviceApiBase()}/knowledge/events`;
  const colon = url.indexOf(':');
  const scheme = url.slice(0, colon).toLowerCase() === 'https' ? 'wss' : 'ws';
  return `${scheme}${url.slice(colon)}`;
}

export function knowledgeEventBackoffMs(attempt: number): number {
  return Math.min(MAX_BACKOFF_MS, BASE_BACKOFF_MS * 2 ** Math.min(attempt, MAX_DOUBLINGS));
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

function eventNumber(value: unknown): number {
  if (value === undefined || value === null) return 0;
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

const textOr = (value: unknown, fallback: string): string =>
  value === undefined || value === null ? fallback : String(value);

/** A "knowledge.event" frame as the consumers see it; anything unusable gives nothing. */
export function parseKnowledgeEvent(frame: unknown): KnowledgeEvent | undefined {
  if (!isRecord(frame) || frame.type !== 'knowledge.event' || typeof frame.path !== 'string')
    return undefined;
  const eventId = eventNumber(frame.event_id);
  if (!Number.isFinite(eventId) || eventId <= 0) return undefined;
  const event: KnowledgeEvent = {
    type: 'knowledge.event',
    event_id: eventId,
    event_type: textOr(frame.event_type, 'knowledge.file_changed'),
    action: textOr(frame.action, 'changed'),
    path: frame.path,
    parent_path: typeof frame.parent_path === 'string' ? frame.parent_path : null,
    payload: isRecord(frame.payload) ? frame.payload : {},
  };
  if (typeof frame.created_at === 'string') event.created_at = frame.created_at;
  return event;
}

/** Opens the socket for one access token; the answer stops it for good. */
export function openKnowledgeEventSocket(
  accessToken: string,
  callbacks: KnowledgeEventCallbacks = {},
): () => void {
  let afterId = 0;
  const socket = createReconnectingSocket({
    url: knowledgeEventsUrl,
    authFrame: () => ({
      type: 'authenticate',
      request_id: createRequestId(),
      access_token: accessToken,
      after_id: afterId,
    }),
    backoffMs: knowledgeEventBackoffMs,
    onMessage: (frame, handle) => {
      if (!isRecord(frame)) return;
      switch (frame.type) {
        case 'ack':
          handle.resetBackoff();
          return;
        case 'sync_required':
          callbacks.onSyncRequired?.();
          return;
        case 'error':
          callbacks.onError?.(textOr(frame.message, KNOWLEDGE_SOCKET_FAILED));
          return;
        case 'knowledge.event': {
          const event = parseKnowledgeEvent(frame);
          if (event === undefined) return;
          afterId = Math.max(afterId, event.event_id);
          callbacks.onEvent?.(event);
          return;
        }
        default:
      }
    },
    onError: () => callbacks.onError?.(KNOWLEDGE_SOCKET_FAILED),
  });
  return () => socket.close();
}
