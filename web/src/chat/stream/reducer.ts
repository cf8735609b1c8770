// What a chat turn takes in from the stream, as a pure function of the turn's
// state and one normalised frame. Timers and sockets live in the turn client.
import type { ChatConversation } from '../types';
import { readChatEventMeta, type ChatEventMeta, type ChatStreamFrame } from './protocol';

export interface ChatStreamState {
  currentConversationId: string | null;
  lastConversationSeq: number;
  lastTurnSeqByTurnId: ReadonlyMap<string, number>;
  streamedAnswerText: string;
  observedPartialText: string;
  observedGeneration: number;
  lastResetEventId: string | null;
  lastClientEventId: string | null;
  activeTurnId: string | null;
  pendingTransientAnswerDelta: boolean;
  turnSettled: boolean;
}

export interface ChatWarning {
  message: string;
  turnsRemaining: number | null;
}

export interface ChatActivity {
  message: string | null;
  activity: string | null;
  count: number | null;
  path: string | null;
  filename: string | null;
  title: string | null;
  display_title: string | null;
  action: string | null;
  tool: string | null;
  source_path: string | null;
  destination_path: string | null;
}

export type ChatStreamAction =
  | { type: 'drop' }
  | { type: 'schedule-idle-polling' }
  | { type: 'connected' }
  | { type: 'ack'; meta: ChatEventMeta }
  | { type: 'stream-error'; message: string }
  | { type: 'request-replay' }
  | { type: 'emit-delta'; text: string; meta: ChatEventMeta }
  | { type: 'emit-thinking-delta'; text: string; meta: ChatEventMeta }
  | { type: 'emit-warning'; warning: ChatWarning; meta: ChatEventMeta }
  | { type: 'emit-activity'; activity: ChatActivity; meta: ChatEventMeta }
  | { type: 'emit-attempt-reset'; message: string; meta: ChatEventMeta }
  | { type: 'emit-error'; message: string; meta: ChatEventMeta }
  | { type: 'emit-title'; conversation: ChatConversation; meta: ChatEventMeta }
  | { type: 'resolve-with'; conversation: ChatConversation }
  | { type: 'resolve-by-fetch'; terminalStatus: string | null }
  | { type: 'reject'; message: string };

export interface ChatStreamReduction {
  state: ChatStreamState;
  actions: ChatStreamAction[];
}

export type ChatFrameClass = 'transient' | 'sequenced' | 'unsequenced';

export const STREAM_COMMAND_FAILED = 'Chat stream command failed.';
export const ATTEMPT_RESET_DEFAULT = 'Retrying the assistant response...';
export const CLOSED_BEFORE_FINAL = 'Chat WebSocket closed before a final conversation was returned.';

export function createChatStreamState(conversationId: string | null = null): ChatStreamState {
  return {
    currentConversationId: conversationId,
    lastConversationSeq: 0,
    lastTurnSeqByTurnId: new Map(),
    streamedAnswerText: '',
    observedPartialText: '',
    observedGeneration: 0,
    lastResetEventId: null,
    lastClientEventId: null,
    activeTurnId: null,
    pendingTransientAnswerDelta: false,
    turnSettled: false,
  };
}

export function classifyChatStreamFrame(
  frame: ChatStreamFrame,
  meta = readChatEventMeta(frame),
): ChatFrameClass {
  if (
    meta.delivery === 'live' &&
    frame.type === 'answer_delta' &&
    meta.conversationSeq !== null &&
    meta.conversationSeq < 0
  ) {
    return 'transient';
  }
  return meta.delivery !== null ? 'sequenced' : 'unsequenced';
}

const isComplete = (meta: ChatEventMeta) =>
  !!meta.conversationId &&
  !!meta.turnId &&
  meta.conversationSeq !== null &&
  meta.turnSeq !== null &&
  meta.delivery !== null;

const textOf = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const numberOf = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) ? value : null;
const isConversation = (value: unknown): value is ChatConversation =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function activityOf(frame: ChatStreamFrame): ChatActivity {
  return {
    message: textOf(frame.message),
    activity: textOf(frame.activity),
    count: numberOf(frame.count),
    path: textOf(frame.path),
    filename: textOf(frame.filename),
    title: textOf(frame.title),
    display_title: textOf(frame.display_title),
    action: textOf(frame.action),
    tool: textOf(frame.tool),
    source_path: textOf(frame.source_path),
    destination_path: textOf(frame.destination_path),
  };
}

/** Length, in UTF-16 units, of the longest end of `text` that the delta starts with. */
export function suffixPrefixOverlap(text: string, delta: string): number {
  for (let length = Math.min(text.length, delta.length); length > 0; length -= 1) {
    if (text.endsWith(delta.slice(0, length))) return length;
  }
  return 0;
}

export function applyAnswerDelta(
  state: ChatStreamState,
  delta: string,
  meta: ChatEventMeta,
  isReplay: boolean,
): { applied: string | null; state: ChatStreamState } {
  let applied = delta;
  // A replay may re-send text already shown; only the unseen rest is added.
  if (isReplay && state.streamedAnswerText !== '') {
    const overlap = suffixPrefixOverlap(state.streamedAnswerText, delta);
    if (overlap === delta.length) return { applied: null, state };
    applied = delta.slice(overlap);
  }
  const next = { ...state, streamedAnswerText: state.streamedAnswerText + applied };
  if (state.activeTurnId === null || meta.turnId === state.activeTurnId) {
    next.observedPartialText = state.observedPartialText + applied;
    if (meta.eventId !== null) next.lastClientEventId = meta.eventId;
  }
  return { applied, state: next };
}

export function reduceChatStreamFrame(
  state: ChatStreamState,
  frame: ChatStreamFrame,
  options: { originalConversationId: string | null },
): ChatStreamReduction {
  const meta = readChatEventMeta(frame);
  const frameClass = classifyChatStreamFrame(frame, meta);
  const drop: ChatStreamReduction = { state, actions: [{ type: 'drop' }] };

  if (frameClass === 'transient' && state.turnSettled) return drop;

  if (frame.type === 'ack') {
    const next = { ...state };
    const actions: ChatStreamAction[] = [];
    if (typeof frame.conversation_id === 'string') {
      next.currentConversationId = frame.conversation_id;
      actions.push({ type: 'schedule-idle-polling' });
    }
    actions.push({ type: 'connected' });
    if (meta.turnId !== null) next.activeTurnId = meta.turnId;
    actions.push({ type: 'ack', meta });
    return { state: next, actions };
  }

  if (frame.type === 'error' && frameClass !== 'sequenced') {
    const message = textOf(frame.message) ?? STREAM_COMMAND_FAILED;
    return { state, actions: [{ type: 'stream-error', message }] };
  }

  const turnSeqs = new Map(state.lastTurnSeqByTurnId);
  let next: ChatStreamState = { ...state, lastTurnSeqByTurnId: turnSeqs };
  const actions: ChatStreamAction[] = [];

  if (frameClass === 'sequenced') {
    if (!isComplete(meta)) return drop;
    const conversationId = meta.conversationId as string;
    const turnId = meta.turnId as string;
    const conversationSeq = meta.conversationSeq as number;
    const turnSeq = meta.turnSeq as number;
    if (next.currentConversationId !== null && next.currentConversationId !== conversationId) return drop;

    // A turn appended to an existing conversation starts numbering where the
    // conversation's earlier turns left off.
    if (
      options.originalConversationId !== null &&
      next.lastConversationSeq === 0 &&
      next.activeTurnId !== null &&
      next.activeTurnId === turnId &&
      conversationSeq > 1
    ) {
      next.lastConversationSeq = conversationSeq - 1;
      if (next.pendingTransientAnswerDelta && turnSeq > 1) {
        turnSeqs.set(turnId, turnSeq - 1);
        next.pendingTransientAnswerDelta = false;
      }
    }

    // The sequenced copy of a transient delta may be left out of the live
    // stream; the jump of one it leaves behind is not a gap.
    if (
      next.pendingTransientAnswerDelta &&
      turnId === next.activeTurnId &&
      conversationSeq === next.lastConversationSeq + 2 &&
      turnSeq === (turnSeqs.get(turnId) ?? 0) + 2
    ) {
      next.lastConversationSeq += 1;
      turnSeqs.set(turnId, (turnSeqs.get(turnId) ?? 0) + 1);
      next.pendingTransientAnswerDelta = false;
    }

    if (conversationSeq !== next.lastConversationSeq + 1) {
      return {
        state: next,
        actions: [
          conversationSeq <= next.lastConversationSeq ? { type: 'drop' } : { type: 'request-replay' },
        ],
      };
    }
    const lastTurnSeq = turnSeqs.get(turnId) ?? 0;
    if (turnSeq !== lastTurnSeq + 1) {
      return {
        state: next,
        actions: [turnSeq <= lastTurnSeq ? { type: 'drop' } : { type: 'request-replay' }],
      };
    }

    next.currentConversationId = conversationId;
    next.lastConversationSeq = conversationSeq;
    turnSeqs.set(turnId, turnSeq);
    if (turnId === next.activeTurnId) {
      next.pendingTransientAnswerDelta = false;
      next.lastClientEventId = meta.eventId;
    }
    actions.push({ type: 'schedule-idle-polling' });
  } else {
    if (typeof frame.conversation_id === 'string') {
      next.currentConversationId = frame.conversation_id;
      actions.push({ type: 'schedule-idle-polling' });
    }
    if (meta.conversationSeq !== null) {
      next.lastConversationSeq = Math.max(next.lastConversationSeq, meta.conversationSeq);
    }
  }

  switch (frame.type) {
    case 'answer_delta':
    case 'delta': {
      const delta = textOf(frame.delta);
      if (delta === null) break;
      const transient = frameClass === 'transient';
      // The same transient text twice in a row is one piece sent twice.
      if (transient && delta !== '' && next.streamedAnswerText.endsWith(delta)) return drop;
      const applied = applyAnswerDelta(next, delta, meta, meta.delivery === 'replay');
      next = applied.state;
      if (applied.applied !== null) actions.push({ type: 'emit-delta', text: applied.applied, meta });
      if (transient) next = { ...next, pendingTransientAnswerDelta: true };
      break;
    }
    case 'attempt_reset':
      next.streamedAnswerText = '';
      next.observedPartialText = '';
      next.observedGeneration += 1;
      next.lastResetEventId = meta.eventId;
      next.lastClientEventId = meta.eventId;
      actions.push({
        type: 'emit-attempt-reset',
        message: textOf(frame.message) ?? ATTEMPT_RESET_DEFAULT,
        meta,
      });
      break;
    case 'error': {
      const message = textOf(frame.message);
      if (message !== null) actions.push({ type: 'emit-error', message, meta });
      break;
    }
    case 'thinking_delta': {
      const delta = textOf(frame.delta);
      if (delta !== null) actions.push({ type: 'emit-thinking-delta', text: delta, meta });
      break;
    }
    case 'thinking_status':
    case 'warning': {
      const message = textOf(frame.message);
      if (message !== null) {
        actions.push({
          type: 'emit-warning',
          warning: { message, turnsRemaining: numberOf(frame.turns_remaining) },
          meta,
        });
      }
      break;
    }
    case 'activity':
    case 'tool_call':
      if (typeof frame.message === 'string')
        actions.push({ type: 'emit-activity', activity: activityOf(frame), meta });
      break;
    case 'title':
      if (isConversation(frame.conversation)) {
        const id = textOf(frame.conversation.id);
        if (id !== null) next.currentConversationId = id;
        actions.push(
          { type: 'schedule-idle-polling' },
          { type: 'emit-title', conversation: frame.conversation, meta },
        );
      }
      break;
    case 'done':
    case 'cancelled': {
      const terminalStatus = frame.type === 'cancelled' ? 'cancelled' : textOf(frame.status);
      next.turnSettled = true;
      if (isConversation(frame.conversation)) {
        actions.push({ type: 'resolve-with', conversation: frame.conversation });
      } else if (next.currentConversationId !== null) {
        actions.push({ type: 'resolve-by-fetch', terminalStatus });
      } else if (terminalStatus === 'cancelled' || terminalStatus === 'failed') {
        actions.push({ type: 'reject', message: CLOSED_BEFORE_FINAL });
      }
      break;
    }
    default:
      break;
  }
  return { state: next, actions };
}
