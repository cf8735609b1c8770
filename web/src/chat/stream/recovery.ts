// How a turn that went quiet or lost its socket asks the service to close it
// with what the client has already seen.
import type { ChatConversation, ChatPartialRecoveryRequest, ChatPartialRecoveryResponse } from '../types';
import type { ChatStreamState } from './reducer';

export type PartialRecoveryReason = 'socket_closed' | 'client_idle_timeout';

export type PartialRecoveryPlan =
  | { kind: 'read-and-settle' }
  | { kind: 'check-again'; reason: string; delaySeconds: number }
  | { kind: 'recover' }
  | { kind: 'nothing' };

/** A check that a close started reports the close; every other one an idle time-out. */
export function partialRecoveryReason(checkReason: string): PartialRecoveryReason {
  return checkReason === 'socket_close' ? 'socket_closed' : 'client_idle_timeout';
}

export function planPartialRecovery(
  answer: ChatPartialRecoveryResponse,
  state: ChatStreamState,
): PartialRecoveryPlan {
  const retry = typeof answer.retry_after_seconds === 'number' ? answer.retry_after_seconds : 0;
  const checkAgain: PartialRecoveryPlan = {
    kind: 'check-again',
    reason: answer.status,
    delaySeconds: Math.max(1, retry),
  };
  switch (answer.status) {
    case 'already_terminal':
      return { kind: 'read-and-settle' };
    case 'wait':
    case 'server_recovering':
      return checkAgain;
    case 'needs_client_partial':
      return state.observedPartialText !== '' ? { kind: 'recover' } : checkAgain;
    default:
      return { kind: 'nothing' };
  }
}

export function buildPartialRecoveryPayload(
  state: ChatStreamState,
  idempotencyKey: string,
  reason: PartialRecoveryReason,
): ChatPartialRecoveryRequest {
  const turnSeq = state.activeTurnId === null ? undefined : state.lastTurnSeqByTurnId.get(state.activeTurnId);
  return {
    idempotency_key: idempotencyKey,
    reason,
    observed_answer_text: state.observedPartialText,
    observed_conversation_seq: state.lastConversationSeq,
    observed_turn_seq: turnSeq ?? null,
    observed_generation: state.observedGeneration,
    last_reset_event_id: state.lastResetEventId,
    last_client_event_id: state.lastClientEventId,
  };
}

/** An assistant message at or past the baseline; without a baseline, any. */
export function hasNewAssistantMessage(conversation: ChatConversation, baseline: number | null): boolean {
  const messages = Array.isArray(conversation?.messages) ? conversation.messages : [];
  return messages.some(
    (message, index) => message?.role === 'assistant' && (baseline === null || index >= baseline),
  );
}
