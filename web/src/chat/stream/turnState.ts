// What one chat turn holds between socket events, the events that move it and
// the effects it asks its driver to carry out.
import type { CloseReason } from '../../platform/reconnectingSocket';
import type { ChatAttachmentRef, ChatConversation, ChatPartialRecoveryRequest } from '../types';
import type { ChatEventMeta } from './protocol';
import {
  CLOSED_BEFORE_FINAL,
  createChatStreamState,
  type ChatStreamAction,
  type ChatStreamState,
} from './reducer';
import type { StreamConnectionStatus } from './sockets';

export const TURN_TEXTS = {
  connectionLost: 'Connection lost. Please try again.',
  closedBeforeFinal: CLOSED_BEFORE_FINAL,
  stopped: 'Chat generation stopped.',
  notConnected: 'Chat stream is not connected.',
  timedOut: 'Chat command timed out.',
  mismatch: 'Chat command acknowledgement did not match the target turn.',
  commandFailed: 'Chat command failed.',
  closedBeforeAck: 'Chat stream closed before command acknowledgement.',
} as const;

export const RECONNECT_DELAYS_SECONDS = [5, 10, 20, 30] as const;
export const MAX_RECONNECTIONS = 8;
export const IDLE_TIMEOUT_MS = 10_000;
export const POLL_INTERVAL_MS = 5_000;
export const CONTROL_TIMEOUT_MS = 15_000;
export const CLOSE_RECOVERY_DELAY_SECONDS = 15;
export const TERMINAL_READ_RETRY_SECONDS = 5;
export const RECOVERY_RETRY_SECONDS = 1;

export function turnBackoffMs(attempt: number): number {
  return (RECONNECT_DELAYS_SECONDS[attempt] ?? 30) * 1000;
}

/** What the user asked for; the start frame is re-sent unchanged after a reconnection. */
export interface TurnRequest {
  requestId: string;
  idempotencyKey: string;
  message: string;
  attachments: readonly ChatAttachmentRef[];
  conversationId: string | null;
  projectId: string | null;
}

export interface ControlTarget {
  conversationId: string;
  turnId: string;
}

export type ControlCommand =
  | { kind: 'steer'; idempotencyKey: string; message: string; attachments: readonly ChatAttachmentRef[] }
  | { kind: 'cancel'; reason: string };

/**
 * The replay the current connection last asked for. Every frame behind a gap
 * reports the same gap, and one replay answers them all; it is over once the
 * service acknowledged it and live frames follow its replayed ones.
 */
export interface TurnReplay {
  after: number;
  requestId: string;
  acknowledged: boolean;
  over: boolean;
}

export interface TurnState {
  request: TurnRequest;
  stream: ChatStreamState;
  /** What the next connection sends after authenticating. */
  mode: 'start' | 'subscribe';
  /** Messages the conversation held before the turn; a poll settles on an assistant message past them. */
  baseline: number | null;
  /** A streamed error the next close fails the turn with. */
  recordedError: string | null;
  finished: boolean;
  recoveryInProgress: boolean;
  controls: ReadonlyMap<string, ControlTarget>;
  /** One recovery idempotency key per turn, generation and reason. */
  recoveryKeys: ReadonlyMap<string, string>;
  /** The reason each running idle, polling and recovery timer carries; null when it is not running. */
  idle: string | null;
  poll: string | null;
  recovery: string | null;
  replay: TurnReplay | null;
  /**
   * An unused id for the one frame or key an event may need. Taking it leaves
   * null, and the driver puts a fresh one back before the next event.
   */
  spareId: string | null;
}

export function createTurnState(request: TurnRequest): TurnState {
  return {
    request,
    stream: createChatStreamState(request.conversationId),
    mode: 'start',
    baseline: null,
    recordedError: null,
    finished: false,
    recoveryInProgress: false,
    controls: new Map(),
    recoveryKeys: new Map(),
    idle: null,
    poll: null,
    recovery: null,
    replay: null,
    spareId: null,
  };
}

export type TurnTimer = 'idle' | 'poll' | 'recovery' | `control:${string}`;

/** Service reads and recovery calls; each answer comes back as an event carrying its call. */
export type TurnCall =
  | { kind: 'read-baseline'; conversationId: string }
  | { kind: 'read-final'; conversationId: string; terminalStatus: string | null }
  | { kind: 'poll'; conversationId: string; reason: string }
  | { kind: 'recovery-status'; conversationId: string; turnId: string; reason: string }
  | { kind: 'read-terminal'; conversationId: string }
  | {
      kind: 'recover';
      conversationId: string;
      turnId: string;
      reason: string;
      payload: ChatPartialRecoveryRequest;
    }
  | { kind: 'read-recovered'; conversationId: string; reason: string };

/** `open` is whether the socket is open as the event arrives. */
export type TurnEvent =
  | { type: 'start' }
  | { type: 'opened' }
  | { type: 'frame'; data: unknown; open: boolean }
  | { type: 'closed' }
  | { type: 'gave-up' }
  | { type: 'countdown'; seconds: number }
  | { type: 'timer'; timer: TurnTimer }
  | { type: 'answered'; call: TurnCall; answer: unknown }
  | { type: 'call-failed'; call: TurnCall }
  | { type: 'control'; requestId: string; target: ControlTarget; command: ControlCommand; open: boolean }
  | { type: 'abort' };

export type ChatNotification = Extract<
  ChatStreamAction,
  {
    type:
      | 'emit-delta'
      | 'emit-thinking-delta'
      | 'emit-warning'
      | 'emit-activity'
      | 'emit-attempt-reset'
      | 'emit-error'
      | 'emit-title';
  }
>;

export type TurnEffect =
  | { type: 'connect' }
  | { type: 'send'; frame: object }
  | { type: 'reset-backoff' }
  | { type: 'reconnect' }
  | { type: 'close'; how: CloseReason }
  /** Starting a timer that is running starts it over. */
  | { type: 'start-timer'; timer: TurnTimer; ms: number; repeat: boolean }
  | { type: 'clear-timer'; timer: TurnTimer }
  | { type: 'call'; call: TurnCall }
  | { type: 'status'; status: StreamConnectionStatus }
  /** The turn's acknowledgement; with a target, the turn can be steered and cancelled. */
  | { type: 'acknowledged'; meta: ChatEventMeta; target: ControlTarget | null }
  | { type: 'notify'; notification: ChatNotification }
  | { type: 'control-resolved'; requestId: string; meta: ChatEventMeta }
  | { type: 'control-rejected'; requestId: string; message: string }
  | { type: 'resolve'; conversation: ChatConversation }
  | { type: 'reject'; message: string; aborted: boolean };

export interface TurnTransition {
  state: TurnState;
  effects: TurnEffect[];
}
