// The chat stream's wire format: its address, the client's frames and the
// normalised form of what the service sends.
import { serviceApiBase } from '../../platform/serverAddress';
import type { ChatAttachmentRef } from '../types';

/** A frame as the clients act on it: a `type` and whatever else it carries. */
export interface ChatStreamFrame {
  type: string;
  [key: string]: unknown;
}

export type ChatDelivery = 'live' | 'replay';

export interface ChatEventMeta {
  eventId: string | null;
  conversationId: string | null;
  turnId: string | null;
  conversationSeq: number | null;
  turnSeq: number | null;
  delivery: ChatDelivery | null;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const integer = (value: unknown): number | null =>
  typeof value === 'number' && Number.isInteger(value) ? value : null;
const number = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) ? value : null;
const delivery = (value: unknown): ChatDelivery | null =>
  value === 'live' || value === 'replay' ? value : null;

/** The address is read anew each time, so a changed server address counts from the next connection. */
export function chatStreamUrl(): string {
  const url = new URL(`${serviceApiBase()}/chat-stream`);
  const scheme = url.protocol === 'https:' ? 'wss:' : 'ws:';
  return scheme + url.href.slice(url.protocol.length);
}

export { createRequestId } from '../../platform/reconnectingSocket';

export { parseSocketJson } from '../../platform/reconnectingSocket';

export function normalizeChatStreamFrame(raw: unknown): ChatStreamFrame | null {
  if (!isRecord(raw) || typeof raw.type !== 'string') return null;
  if (raw.type !== 'chat.event') {
    // Only the enveloped forms of the two endings count.
    if (raw.type === 'done' || raw.type === 'cancelled') return null;
    return raw as ChatStreamFrame;
  }
  const payload = raw.payload;
  if (!isRecord(payload)) return null;
  const eventType = text(raw.event_type);
  if (eventType === null) return null;
  const conversationId = text(raw.conversation_id);
  const turnId = text(raw.turn_id);
  if (conversationId === null || turnId === null) return null;
  if (eventType === 'title') {
    return { type: 'title', conversation_id: conversationId, turn_id: turnId, ...payload };
  }
  const eventId = text(raw.event_id);
  const conversationSeq = integer(raw.conversation_seq);
  const turnSeq = integer(raw.turn_seq);
  const how = delivery(raw.delivery);
  if (eventId === null || conversationSeq === null || turnSeq === null || how === null) return null;
  return {
    type: eventType,
    event_id: eventId,
    conversation_id: conversationId,
    turn_id: turnId,
    conversation_seq: conversationSeq,
    turn_seq: turnSeq,
    delivery: how,
    ...payload,
  };
}

export function readChatEventMeta(frame: Record<string, unknown>): ChatEventMeta {
  return {
    eventId: text(frame.event_id),
    conversationId: text(frame.conversation_id),
    turnId: text(frame.turn_id),
    conversationSeq: number(frame.conversation_seq),
    turnSeq: number(frame.turn_seq),
    delivery: delivery(frame.delivery),
  };
}

// Client frames. Key order is part of the protocol.

export const authenticateFrame = (requestId: string, accessToken: string) => ({
  type: 'authenticate',
  request_id: requestId,
  access_token: accessToken,
});

export const startTurnFrame = (
  requestId: string,
  idempotencyKey: string,
  attachments: readonly ChatAttachmentRef[],
  projectId: string | null,
  message: string,
) => ({
  type: 'start_turn',
  request_id: requestId,
  idempotency_key: idempotencyKey,
  conversation: { attachments, project_id: projectId, scoped_murtavine_path: null },
  message,
});

export const appendTurnFrame = (
  requestId: string,
  idempotencyKey: string,
  conversationId: string,
  message: string,
  attachments: readonly ChatAttachmentRef[],
) => ({
  type: 'append_turn',
  request_id: requestId,
  idempotency_key: idempotencyKey,
  conversation_id: conversationId,
  message,
  attachments,
});

export const subscribeConversationFrame = (
  requestId: string,
  conversationId: string,
  afterConversationSeq: number,
) => ({
  type: 'subscribe_conversation',
  request_id: requestId,
  conversation_id: conversationId,
  after_conversation_seq: afterConversationSeq,
});

export const steerTurnFrame = (
  idempotencyKey: string,
  conversationId: string,
  turnId: string,
  message: string,
  attachments: readonly ChatAttachmentRef[],
  requestId: string,
) => ({
  type: 'steer_turn',
  idempotency_key: idempotencyKey,
  conversation_id: conversationId,
  turn_id: turnId,
  message,
  attachments,
  request_id: requestId,
});

export const cancelTurnFrame = (
  conversationId: string,
  turnId: string,
  reason: string,
  requestId: string,
) => ({
  type: 'cancel_turn',
  conversation_id: conversationId,
  turn_id: turnId,
  reason,
  request_id: requestId,
});

export const CLOSE_DONE = { code: 1000, reason: 'done' } as const;
export const CLOSE_CLIENT_STOP = { code: 4000, reason: 'client-stop' } as const;
export { CLOSE_APP_SOCKET } from '../../platform/reconnectingSocket';
