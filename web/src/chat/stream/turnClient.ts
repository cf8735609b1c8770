// Runs one chat turn: feeds its socket's events, its timers and the answers of
// its service calls into the turn's state machine and carries out what it asks.
import { invokeCommand } from '../../platform/invokeCommand';
import { createReconnectingSocket, type ReconnectingSocket } from '../../platform/reconnectingSocket';
import type { ChatAttachmentRef, ChatConversation } from '../types';
import {
  authenticateFrame,
  chatStreamUrl,
  CLOSE_DONE,
  createRequestId,
  type ChatEventMeta,
} from './protocol';
import type { ChatActivity, ChatWarning } from './reducer';
import type { StreamConnectionStatus } from './sockets';
import { transitionTurn } from './turnMachine';
import {
  createTurnState,
  MAX_RECONNECTIONS,
  turnBackoffMs,
  type ChatNotification,
  type ControlCommand,
  type ControlTarget,
  type TurnCall,
  type TurnEffect,
  type TurnEvent,
  type TurnTimer,
} from './turnState';

export {
  CLOSE_RECOVERY_DELAY_SECONDS,
  CONTROL_TIMEOUT_MS,
  IDLE_TIMEOUT_MS,
  MAX_RECONNECTIONS,
  POLL_INTERVAL_MS,
  RECONNECT_DELAYS_SECONDS,
  RECOVERY_RETRY_SECONDS,
  TERMINAL_READ_RETRY_SECONDS,
  TURN_TEXTS,
} from './turnState';

export interface ChatTurnControls {
  steerTurn(message: string, attachments?: ChatAttachmentRef[]): Promise<ChatEventMeta>;
  cancelTurn(reason?: string): Promise<ChatEventMeta>;
}

export interface ChatStreamCallbacks {
  onAck?: (meta: ChatEventMeta) => void;
  onDelta?: (text: string, meta: ChatEventMeta) => void;
  onThinkingDelta?: (text: string, meta: ChatEventMeta) => void;
  onWarning?: (warning: ChatWarning, meta: ChatEventMeta) => void;
  onActivity?: (activity: ChatActivity, meta: ChatEventMeta) => void;
  onAttemptReset?: (message: string, meta: ChatEventMeta) => void;
  onError?: (message: string, meta: ChatEventMeta) => void;
  onTitle?: (conversation: ChatConversation, meta: ChatEventMeta) => void;
  onConnectionStatus?: (status: StreamConnectionStatus) => void;
  onControlReady?: (controls: ChatTurnControls) => void;
}

function invoke(accessToken: string, request: TurnCall): Promise<unknown> {
  const { conversationId } = request;
  try {
    switch (request.kind) {
      case 'recovery-status':
        return invokeCommand('murtavine_chat_partial_recovery_status', {
          accessToken,
          conversationId,
          turnId: request.turnId,
        });
      case 'recover':
        return invokeCommand('murtavine_chat_partial_recover', {
          accessToken,
          conversationId,
          turnId: request.turnId,
          payload: request.payload,
        });
      default:
        return invokeCommand('murtavine_chat_conversation_get', { accessToken, conversationId });
    }
  } catch (error) {
    return Promise.reject(error);
  }
}

function notify(callbacks: ChatStreamCallbacks, notification: ChatNotification) {
  switch (notification.type) {
    case 'emit-delta':
      return callbacks.onDelta?.(notification.text, notification.meta);
    case 'emit-thinking-delta':
      return callbacks.onThinkingDelta?.(notification.text, notification.meta);
    case 'emit-warning':
      return callbacks.onWarning?.(notification.warning, notification.meta);
    case 'emit-activity':
      return callbacks.onActivity?.(notification.activity, notification.meta);
    case 'emit-attempt-reset':
      return callbacks.onAttemptReset?.(notification.message, notification.meta);
    case 'emit-error':
      return callbacks.onError?.(notification.message, notification.meta);
    case 'emit-title':
      return callbacks.onTitle?.(notification.conversation, notification.meta);
  }
}

export function streamChatTurn(
  accessToken: string,
  message: string,
  callbacks: ChatStreamCallbacks = {},
  conversationId: string | null = null,
  projectId: string | null = null,
  attachments: ChatAttachmentRef[] = [],
  signal?: AbortSignal,
): Promise<ChatConversation> {
  return new Promise<ChatConversation>((resolvePromise, rejectPromise) => {
    let state = createTurnState({
      requestId: createRequestId(),
      idempotencyKey: createRequestId(),
      message,
      attachments,
      conversationId,
      projectId,
    });
    let socket: ReconnectingSocket | null = null;
    const timers = new Map<
      TurnTimer,
      { handle: ReturnType<typeof setTimeout>; repeat: boolean; ms: number; due: number }
    >();
    const answers = new Map<
      string,
      { resolve: (meta: ChatEventMeta) => void; reject: (error: Error) => void }
    >();
    const isOpen = () => socket !== null && socket.isOpen();

    function dispatch(event: TurnEvent) {
      if (state.spareId === null) state = { ...state, spareId: createRequestId() };
      const step = transitionTurn(state, event);
      state = step.state;
      for (const effect of step.effects) {
        // A callback that ended the turn leaves the rest of this step undone.
        if (state.finished && !step.state.finished) return;
        perform(effect);
      }
    }

    function perform(effect: TurnEffect) {
      switch (effect.type) {
        case 'connect':
          return connect();
        case 'send':
          return socket?.send(effect.frame);
        case 'reset-backoff':
          return socket?.resetBackoff();
        case 'reconnect':
          return socket?.reconnect();
        case 'close':
          return socket?.close(effect.how);
        case 'start-timer':
          return startTimer(effect.timer, effect.ms, effect.repeat);
        case 'clear-timer':
          return clearTimer(effect.timer);
        case 'call': {
          const request = effect.call;
          invoke(accessToken, request).then(
            (answer) => dispatch({ type: 'answered', call: request, answer }),
            () => dispatch({ type: 'call-failed', call: request }),
          );
          return;
        }
        case 'status':
          return callbacks.onConnectionStatus?.(effect.status);
        case 'acknowledged':
          callbacks.onAck?.(effect.meta);
          if (effect.target !== null) callbacks.onControlReady?.(controlsFor(effect.target));
          return;
        case 'notify':
          return notify(callbacks, effect.notification);
        case 'control-resolved':
        case 'control-rejected': {
          const answer = answers.get(effect.requestId);
          answers.delete(effect.requestId);
          if (effect.type === 'control-resolved') answer?.resolve(effect.meta);
          else answer?.reject(new Error(effect.message));
          return;
        }
        case 'resolve':
          signal?.removeEventListener('abort', onAbort);
          return resolvePromise(effect.conversation);
        case 'reject':
          signal?.removeEventListener('abort', onAbort);
          return rejectPromise(
            effect.aborted ? new DOMException(effect.message, 'AbortError') : new Error(effect.message),
          );
      }
    }

    function startTimer(timer: TurnTimer, ms: number, repeat: boolean) {
      const running = timers.get(timer);
      // The idle timer starts again with every frame: it keeps its timeout and moves its
      // deadline, which the timeout checks when it comes.
      if (running && !repeat && !running.repeat && running.ms === ms) {
        running.due = Date.now() + ms;
        return;
      }
      clearTimer(timer);
      const entry = {
        handle: undefined as unknown as ReturnType<typeof setTimeout>,
        repeat,
        ms,
        due: Date.now() + ms,
      };
      const fire = () => {
        if (!repeat) {
          const left = entry.due - Date.now();
          if (left > 0) {
            entry.handle = setTimeout(fire, left);
            return;
          }
          timers.delete(timer);
        }
        dispatch({ type: 'timer', timer });
      };
      entry.handle = repeat ? setInterval(fire, ms) : setTimeout(fire, ms);
      timers.set(timer, entry);
    }

    function clearTimer(timer: TurnTimer) {
      const running = timers.get(timer);
      if (running === undefined) return;
      timers.delete(timer);
      if (running.repeat) clearInterval(running.handle);
      else clearTimeout(running.handle);
    }

    function connect() {
      socket = createReconnectingSocket({
        url: chatStreamUrl,
        authFrame: () => authenticateFrame(createRequestId(), accessToken),
        backoffMs: turnBackoffMs,
        maxReconnections: MAX_RECONNECTIONS,
        closeWith: CLOSE_DONE,
        onOpen: () => dispatch({ type: 'opened' }),
        onMessage: (data) => dispatch({ type: 'frame', data, open: isOpen() }),
        onClose: () => dispatch({ type: 'closed' }),
        onGiveUp: () => dispatch({ type: 'gave-up' }),
        onReconnectCountdown: (seconds) => dispatch({ type: 'countdown', seconds }),
      });
    }

    function controlsFor(target: ControlTarget): ChatTurnControls {
      const request = (command: ControlCommand) =>
        new Promise<ChatEventMeta>((resolve, reject) => {
          const requestId = createRequestId();
          answers.set(requestId, { resolve, reject });
          dispatch({ type: 'control', requestId, target, command, open: isOpen() });
        });
      return {
        steerTurn: (text, steerAttachments = []) =>
          request({
            kind: 'steer',
            idempotencyKey: createRequestId(),
            message: text,
            attachments: steerAttachments,
          }),
        cancelTurn: (reason = 'user_requested') => request({ kind: 'cancel', reason }),
      };
    }

    function onAbort() {
      dispatch({ type: 'abort' });
    }

    if (signal?.aborted) {
      onAbort();
      return;
    }
    signal?.addEventListener('abort', onAbort, { once: true });
    dispatch({ type: 'start' });
  });
}
