// One chat turn over chat-stream connections of its own: start, stream,
// replay gaps, reconnect, fall back to reading and recovery, settle once.
import { invokeCommand } from '../../platform/invokeCommand';
import { createReconnectingSocket, type ReconnectingSocket } from '../../platform/reconnectingSocket';
import type { ChatAttachmentRef, ChatConversation, ChatPartialRecoveryResponse } from '../types';
import {
  appendTurnFrame,
  authenticateFrame,
  cancelTurnFrame,
  chatStreamUrl,
  CLOSE_CLIENT_STOP,
  CLOSE_DONE,
  createRequestId,
  normalizeChatStreamFrame,
  readChatEventMeta,
  startTurnFrame,
  steerTurnFrame,
  subscribeConversationFrame,
  type ChatEventMeta,
  type ChatStreamFrame,
} from './protocol';
import {
  classifyChatStreamFrame,
  CLOSED_BEFORE_FINAL,
  createChatStreamState,
  reduceChatStreamFrame,
  type ChatActivity,
  type ChatStreamAction,
  type ChatWarning,
} from './reducer';
import {
  buildPartialRecoveryPayload,
  hasNewAssistantMessage,
  partialRecoveryReason,
  planPartialRecovery,
} from './recovery';
import type { StreamConnectionStatus } from './sockets';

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

function turnBackoffMs(attempt: number): number {
  return (RECONNECT_DELAYS_SECONDS[attempt] ?? 30) * 1000;
}
export const IDLE_TIMEOUT_MS = 10_000;
export const POLL_INTERVAL_MS = 5_000;
export const CONTROL_TIMEOUT_MS = 15_000;
export const CLOSE_RECOVERY_DELAY_SECONDS = 15;
export const TERMINAL_READ_RETRY_SECONDS = 5;
export const RECOVERY_RETRY_SECONDS = 1;

/** The reason an idle timer restarted by stream activity carries. */
const ACTIVITY_REASON = 'stream_activity';
const CLOSE_REASON = 'socket_close';

type ConnectMode = 'start' | 'subscribe';

interface PendingControl {
  conversationId: string;
  turnId: string;
  timer: ReturnType<typeof setTimeout>;
  resolve: (meta: ChatEventMeta) => void;
  reject: (error: Error) => void;
}

const readConversation = (accessToken: string, conversationId: string) =>
  invokeCommand<ChatConversation>('murtavine_chat_conversation_get', { accessToken, conversationId });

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
    // The start frame is re-sent unchanged after a reconnection, so the
    // service can tell it from a new turn.
    const turnRequestId = createRequestId();
    const idempotencyKey = createRequestId();
    let state = createChatStreamState(conversationId);
    let socket: ReconnectingSocket | null = null;
    // What the next connection sends after authenticating.
    let mode: ConnectMode = 'start';
    let baseline: number | null = null;
    let recordedError: string | null = null;
    let finished = false;
    let stoppedByUser = false;
    let recoveryInProgress = false;
    const pendingControls = new Map<string, PendingControl>();
    const recoveryKeys = new Map<string, string>();
    let idleTimer: ReturnType<typeof setTimeout> | null = null;
    let pollTimer: ReturnType<typeof setInterval> | null = null;
    let recoveryTimer: ReturnType<typeof setTimeout> | null = null;
    // The replay the current connection last asked for. Every frame behind a gap
    // reports the same gap, and one replay answers them all; it is over once the
    // service acknowledged it and live frames follow its replayed ones. A gap
    // still there after that is asked for again.
    let replay: { after: number; requestId: string; acknowledged: boolean; over: boolean } | null = null;

    const report = (status: StreamConnectionStatus) => callbacks.onConnectionStatus?.(status);
    const isOpen = () => socket !== null && socket.isOpen();
    const send = (frame: unknown) => socket?.send(frame);

    function stopIdle() {
      if (idleTimer !== null) clearTimeout(idleTimer);
      if (pollTimer !== null) clearInterval(pollTimer);
      idleTimer = null;
      pollTimer = null;
    }

    function finish() {
      finished = true;
      signal?.removeEventListener('abort', onAbort);
      report(null);
      for (const control of pendingControls.values()) {
        clearTimeout(control.timer);
        control.reject(new Error(TURN_TEXTS.closedBeforeAck));
      }
      pendingControls.clear();
      stopIdle();
      if (recoveryTimer !== null) clearTimeout(recoveryTimer);
      recoveryTimer = null;
      socket?.close(stoppedByUser ? CLOSE_CLIENT_STOP : CLOSE_DONE);
    }

    function settle(conversation: ChatConversation) {
      if (finished) return;
      finish();
      resolvePromise(conversation);
    }

    function fail(text: string) {
      if (finished) return;
      finish();
      rejectPromise(new Error(text));
    }

    function onAbort() {
      if (finished) return;
      stoppedByUser = true;
      finish();
      rejectPromise(new DOMException(TURN_TEXTS.stopped, 'AbortError'));
    }

    // Connections.

    function connect() {
      socket = createReconnectingSocket({
        url: chatStreamUrl,
        authFrame: () => authenticateFrame(createRequestId(), accessToken),
        backoffMs: turnBackoffMs,
        maxReconnections: MAX_RECONNECTIONS,
        closeWith: CLOSE_DONE,
        onOpen: () => {
          replay = null;
          if (mode === 'subscribe') {
            if (state.currentConversationId !== null) sendReplayRequest(state.currentConversationId);
          } else if (conversationId !== null) {
            send(appendTurnFrame(turnRequestId, idempotencyKey, conversationId, message, attachments));
          } else {
            send(startTurnFrame(turnRequestId, idempotencyKey, attachments, projectId, message));
          }
        },
        onMessage: (data) => {
          if (finished) return;
          const frame = normalizeChatStreamFrame(data);
          if (frame !== null) handleFrame(frame);
        },
        onClose: onConnectionClosed,
        onGiveUp: () => fail(TURN_TEXTS.connectionLost),
        onReconnectCountdown: (seconds) => report({ state: 'reconnecting', retryInSeconds: seconds }),
      });
    }

    /** Fails the turn, or says what the reconnection that follows sends. */
    function onConnectionClosed() {
      replay = null;
      if (recordedError !== null) {
        fail(recordedError);
      } else if (state.currentConversationId === null) {
        mode = 'start';
      } else {
        restartIdle(CLOSE_REASON);
        scheduleRecovery(CLOSE_REASON, CLOSE_RECOVERY_DELAY_SECONDS);
        mode = state.activeTurnId !== null ? 'subscribe' : 'start';
      }
    }

    function sendReplayRequest(id: string) {
      const requestId = createRequestId();
      replay = { after: state.lastConversationSeq, requestId, acknowledged: false, over: false };
      send(subscribeConversationFrame(requestId, id, state.lastConversationSeq));
    }

    function requestReplay() {
      if (state.currentConversationId !== null && isOpen()) {
        if (replay !== null && replay.after === state.lastConversationSeq && !replay.over) return;
        sendReplayRequest(state.currentConversationId);
      } else {
        mode = 'subscribe';
        socket?.reconnect();
      }
    }

    // Frames.

    function handleFrame(frame: ChatStreamFrame) {
      const requestId = typeof frame.request_id === 'string' ? frame.request_id : null;
      if (frame.type === 'ack' && requestId !== null) {
        const control = pendingControls.get(requestId);
        if (control !== undefined) {
          pendingControls.delete(requestId);
          clearTimeout(control.timer);
          const meta = readChatEventMeta(frame);
          if (meta.conversationId === control.conversationId && meta.turnId === control.turnId)
            control.resolve(meta);
          else control.reject(new Error(TURN_TEXTS.mismatch));
          return;
        }
        if (replay !== null && requestId === replay.requestId) replay.acknowledged = true;
        // Acknowledgements of "authenticate" and "subscribe_conversation" say
        // nothing about the turn.
        if (requestId !== turnRequestId) return;
      }
      if (replay !== null && replay.acknowledged && frame.delivery === 'live') replay.over = true;
      if (frame.type === 'error' && requestId !== null && classifyChatStreamFrame(frame) !== 'sequenced') {
        const control = pendingControls.get(requestId);
        if (control !== undefined) {
          pendingControls.delete(requestId);
          clearTimeout(control.timer);
          control.reject(
            new Error(typeof frame.message === 'string' ? frame.message : TURN_TEXTS.commandFailed),
          );
          return;
        }
      }
      const reduction = reduceChatStreamFrame(state, frame, { originalConversationId: conversationId });
      state = reduction.state;
      for (const action of reduction.actions) {
        if (finished) return;
        perform(action);
      }
    }

    function perform(action: ChatStreamAction) {
      switch (action.type) {
        case 'drop':
          return;
        case 'schedule-idle-polling':
          restartIdle(ACTIVITY_REASON);
          return;
        case 'connected':
          socket?.resetBackoff();
          report({ state: 'connected' });
          return;
        case 'ack':
          callbacks.onAck?.(action.meta);
          if (action.meta.conversationId !== null && action.meta.turnId !== null) {
            callbacks.onControlReady?.(controlsFor(action.meta.conversationId, action.meta.turnId));
          }
          return;
        case 'stream-error':
          recordedError = action.message;
          fail(action.message);
          return;
        case 'request-replay':
          requestReplay();
          return;
        case 'emit-delta':
          callbacks.onDelta?.(action.text, action.meta);
          return;
        case 'emit-thinking-delta':
          callbacks.onThinkingDelta?.(action.text, action.meta);
          return;
        case 'emit-warning':
          callbacks.onWarning?.(action.warning, action.meta);
          return;
        case 'emit-activity':
          callbacks.onActivity?.(action.activity, action.meta);
          return;
        case 'emit-attempt-reset':
          recoveryInProgress = false;
          // The error belonged to the discarded attempt; a later close must
          // reconnect to the new one rather than fail with the old message.
          recordedError = null;
          callbacks.onAttemptReset?.(action.message, action.meta);
          return;
        case 'emit-error':
          recordedError = action.message;
          callbacks.onError?.(action.message, action.meta);
          return;
        case 'emit-title':
          callbacks.onTitle?.(action.conversation, action.meta);
          return;
        case 'resolve-with':
          settle(action.conversation);
          return;
        case 'resolve-by-fetch':
          void resolveByFetch(action.terminalStatus);
          return;
        case 'reject':
          fail(action.message);
          return;
      }
    }

    async function resolveByFetch(terminalStatus: string | null) {
      const id = state.currentConversationId;
      if (id === null) return;
      try {
        const conversation = await readConversation(accessToken, id);
        settle(conversation);
      } catch {
        if (terminalStatus === 'cancelled' || terminalStatus === 'failed') fail(CLOSED_BEFORE_FINAL);
        // Any other ending leaves the turn to polling and recovery.
      }
    }

    // Idle polling.

    function restartIdle(reason: string) {
      if (finished || state.currentConversationId === null) return;
      stopIdle();
      idleTimer = setTimeout(() => {
        idleTimer = null;
        startPolling(reason);
      }, IDLE_TIMEOUT_MS);
    }

    function startPolling(reason: string) {
      if (finished || pollTimer !== null) return;
      void poll(reason);
      pollTimer = setInterval(() => void poll(reason), POLL_INTERVAL_MS);
    }

    async function poll(reason: string) {
      const id = state.currentConversationId;
      if (finished || id === null) return;
      let conversation: ChatConversation;
      try {
        conversation = await readConversation(accessToken, id);
      } catch {
        return;
      }
      if (finished) return;
      if (hasNewAssistantMessage(conversation, baseline)) settle(conversation);
      else scheduleRecovery(reason, 0);
    }

    // Partial-answer recovery.

    const canCheckRecovery = () =>
      !finished && !recoveryInProgress && state.currentConversationId !== null && state.activeTurnId !== null;

    function scheduleRecovery(reason: string, delaySeconds: number) {
      if (!canCheckRecovery()) return;
      if (recoveryTimer !== null) clearTimeout(recoveryTimer);
      recoveryTimer = setTimeout(() => {
        recoveryTimer = null;
        void checkRecovery(reason);
      }, delaySeconds * 1000);
    }

    function recoveryKey(turnId: string, generation: number, reason: string): string {
      const key = JSON.stringify([turnId, generation, reason]);
      let value = recoveryKeys.get(key);
      if (value === undefined) {
        value = createRequestId();
        recoveryKeys.set(key, value);
      }
      return value;
    }

    async function checkRecovery(reason: string) {
      if (!canCheckRecovery()) return;
      const id = state.currentConversationId as string;
      const turnId = state.activeTurnId as string;
      try {
        const status = await invokeCommand<ChatPartialRecoveryResponse>(
          'murtavine_chat_partial_recovery_status',
          {
            accessToken,
            conversationId: id,
            turnId,
          },
        );
        if (finished) return;
        const plan = planPartialRecovery(status, state);
        if (plan.kind === 'read-and-settle') {
          try {
            settle(await readConversation(accessToken, id));
          } catch {
            scheduleRecovery('partial_recovery_terminal', TERMINAL_READ_RETRY_SECONDS);
          }
        } else if (plan.kind === 'check-again') {
          scheduleRecovery(plan.reason, plan.delaySeconds);
        } else if (plan.kind === 'recover') {
          recoveryInProgress = true;
          const recoveryReason = partialRecoveryReason(reason);
          const payload = buildPartialRecoveryPayload(
            state,
            recoveryKey(turnId, state.observedGeneration, recoveryReason),
            recoveryReason,
          );
          const answer = await invokeCommand<ChatPartialRecoveryResponse>('murtavine_chat_partial_recover', {
            accessToken,
            conversationId: id,
            turnId,
            payload,
          });
          recoveryInProgress = false;
          if (finished) return;
          const current = state.currentConversationId;
          if ((answer.status === 'recovered' || answer.status === 'already_terminal') && current !== null) {
            settle(await readConversation(accessToken, current));
          }
        }
      } catch {
        recoveryInProgress = false;
        scheduleRecovery(reason, RECOVERY_RETRY_SECONDS);
      }
    }

    // Controls.

    function controlsFor(targetConversationId: string, targetTurnId: string): ChatTurnControls {
      const sendControl = (build: (requestId: string) => unknown) => {
        if (finished || !isOpen()) return Promise.reject(new Error(TURN_TEXTS.notConnected));
        const requestId = createRequestId();
        return new Promise<ChatEventMeta>((resolve, reject) => {
          const timer = setTimeout(() => {
            pendingControls.delete(requestId);
            reject(new Error(TURN_TEXTS.timedOut));
          }, CONTROL_TIMEOUT_MS);
          pendingControls.set(requestId, {
            conversationId: targetConversationId,
            turnId: targetTurnId,
            timer,
            resolve,
            reject,
          });
          send(build(requestId));
        });
      };
      return {
        steerTurn: (text, steerAttachments = []) =>
          sendControl((requestId) =>
            steerTurnFrame(
              createRequestId(),
              targetConversationId,
              targetTurnId,
              text,
              steerAttachments,
              requestId,
            ),
          ),
        cancelTurn: (reason = 'user_requested') =>
          sendControl((requestId) => cancelTurnFrame(targetConversationId, targetTurnId, reason, requestId)),
      };
    }

    // Start.

    if (signal?.aborted) {
      onAbort();
      return;
    }
    signal?.addEventListener('abort', onAbort, { once: true });
    void (async () => {
      if (conversationId !== null) {
        try {
          const existing = await readConversation(accessToken, conversationId);
          baseline = Array.isArray(existing?.messages) ? existing.messages.length : null;
        } catch {
          baseline = null;
        }
      }
      if (finished || signal?.aborted) return;
      connect();
    })();
  });
}
