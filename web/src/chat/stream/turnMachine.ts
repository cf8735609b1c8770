// A chat turn as a pure function of its state and one event: start, stream,
// replay gaps, reconnect, fall back to reading and recovery, settle once.
import type { CloseReason } from '../../platform/reconnectingSocket';
import type { ChatConversation, ChatPartialRecoveryResponse } from '../types';
import {
  appendTurnFrame,
  cancelTurnFrame,
  CLOSE_CLIENT_STOP,
  CLOSE_DONE,
  normalizeChatStreamFrame,
  readChatEventMeta,
  startTurnFrame,
  steerTurnFrame,
  subscribeConversationFrame,
  type ChatStreamFrame,
} from './protocol';
import {
  buildPartialRecoveryPayload,
  hasNewAssistantMessage,
  partialRecoveryReason,
  planPartialRecovery,
  type PartialRecoveryPlan,
} from './recovery';
import {
  classifyChatStreamFrame,
  CLOSED_BEFORE_FINAL,
  reduceChatStreamFrame,
  type ChatStreamAction,
} from './reducer';
import {
  CLOSE_RECOVERY_DELAY_SECONDS,
  IDLE_TIMEOUT_MS,
  POLL_INTERVAL_MS,
  CONTROL_TIMEOUT_MS,
  RECOVERY_RETRY_SECONDS,
  TERMINAL_READ_RETRY_SECONDS,
  TURN_TEXTS,
  type ControlTarget,
  type TurnCall,
  type TurnEffect,
  type TurnEvent,
  type TurnState,
  type TurnTimer,
  type TurnTransition,
} from './turnState';

/** The reason an idle timer restarted by stream activity carries. */
const ACTIVITY_REASON = 'stream_activity';
const CLOSE_REASON = 'socket_close';
const TERMINAL_REASON = 'partial_recovery_terminal';

/** One transition: its own copy of the state, changed in place, and the effects so far. */
interface Step {
  s: TurnState;
  effects: TurnEffect[];
}

export function transitionTurn(state: TurnState, event: TurnEvent): TurnTransition {
  const step: Step = { s: { ...state }, effects: [] };
  apply(step, event);
  return { state: step.s, effects: step.effects };
}

function apply(step: Step, event: TurnEvent): void {
  const { s } = step;
  switch (event.type) {
    case 'start':
      if (s.request.conversationId !== null)
        call(step, { kind: 'read-baseline', conversationId: s.request.conversationId });
      else step.effects.push({ type: 'connect' });
      return;
    case 'opened':
      return opened(step);
    case 'frame':
      if (s.finished) return;
      return frameArrived(step, event);
    case 'closed':
      return closed(step);
    case 'gave-up':
      return fail(step, TURN_TEXTS.connectionLost);
    case 'countdown':
      step.effects.push({ type: 'status', status: { state: 'reconnecting', retryInSeconds: event.seconds } });
      return;
    case 'timer':
      return timerFired(step, event.timer);
    case 'answered':
      return answered(step, event.call, event.answer);
    case 'call-failed':
      return callFailed(step, event.call);
    case 'control':
      return control(step, event);
    case 'abort':
      if (s.finished) return;
      finish(step, CLOSE_CLIENT_STOP);
      step.effects.push({ type: 'reject', message: TURN_TEXTS.stopped, aborted: true });
      return;
  }
}

// Endings.

function finish(step: Step, how: CloseReason) {
  const { s, effects } = step;
  s.finished = true;
  effects.push({ type: 'status', status: null });
  for (const requestId of s.controls.keys()) {
    effects.push(
      { type: 'clear-timer', timer: controlTimer(requestId) },
      { type: 'control-rejected', requestId, message: TURN_TEXTS.closedBeforeAck },
    );
  }
  s.controls = new Map();
  stopIdle(step);
  clearTimer(step, 'recovery');
  effects.push({ type: 'close', how });
}

function settle(step: Step, conversation: ChatConversation) {
  if (step.s.finished) return;
  finish(step, CLOSE_DONE);
  step.effects.push({ type: 'resolve', conversation });
}

function fail(step: Step, message: string) {
  if (step.s.finished) return;
  finish(step, CLOSE_DONE);
  step.effects.push({ type: 'reject', message, aborted: false });
}

// Connections.

function opened(step: Step) {
  const { s } = step;
  if (s.finished) return;
  s.replay = null;
  const { request } = s;
  if (s.mode === 'subscribe') {
    if (s.stream.currentConversationId !== null) sendReplayRequest(step, s.stream.currentConversationId);
  } else if (request.conversationId !== null) {
    send(
      step,
      appendTurnFrame(
        request.requestId,
        request.idempotencyKey,
        request.conversationId,
        request.message,
        request.attachments,
      ),
    );
  } else {
    send(
      step,
      startTurnFrame(
        request.requestId,
        request.idempotencyKey,
        request.attachments,
        request.projectId,
        request.message,
      ),
    );
  }
}

/** Fails the turn, or says what the reconnection that follows sends. */
function closed(step: Step) {
  const { s } = step;
  if (s.finished) return;
  s.replay = null;
  if (s.recordedError !== null) {
    fail(step, s.recordedError);
  } else if (s.stream.currentConversationId === null) {
    s.mode = 'start';
  } else {
    restartIdle(step, CLOSE_REASON);
    scheduleRecovery(step, CLOSE_REASON, CLOSE_RECOVERY_DELAY_SECONDS);
    s.mode = s.stream.activeTurnId !== null ? 'subscribe' : 'start';
  }
}

const send = (step: Step, frame: object) => step.effects.push({ type: 'send', frame });

/** The spare id; the driver puts a fresh one back before the next event. */
function takeId(step: Step): string {
  const id = step.s.spareId;
  if (id === null) throw new Error('The turn has no spare id.');
  step.s.spareId = null;
  return id;
}

function sendReplayRequest(step: Step, conversationId: string) {
  const requestId = takeId(step);
  const after = step.s.stream.lastConversationSeq;
  step.s.replay = { after, requestId, acknowledged: false, over: false };
  send(step, subscribeConversationFrame(requestId, conversationId, after));
}

function requestReplay(step: Step, open: boolean) {
  const { s } = step;
  const id = s.stream.currentConversationId;
  if (id !== null && open) {
    const { replay } = s;
    if (replay !== null && replay.after === s.stream.lastConversationSeq && !replay.over) return;
    sendReplayRequest(step, id);
  } else {
    s.mode = 'subscribe';
    step.effects.push({ type: 'reconnect' });
  }
}

// Frames.

function frameArrived(step: Step, event: Extract<TurnEvent, { type: 'frame' }>) {
  const frame = normalizeChatStreamFrame(event.data);
  if (frame === null) return;
  const { s } = step;
  const requestId = typeof frame.request_id === 'string' ? frame.request_id : null;
  if (frame.type === 'ack' && requestId !== null) {
    const target = s.controls.get(requestId);
    if (target !== undefined) {
      const meta = readChatEventMeta(frame);
      if (meta.conversationId === target.conversationId && meta.turnId === target.turnId)
        answerControl(step, requestId, { type: 'control-resolved', requestId, meta });
      else answerControl(step, requestId, rejected(requestId, TURN_TEXTS.mismatch));
      return;
    }
    if (s.replay !== null && requestId === s.replay.requestId) s.replay = { ...s.replay, acknowledged: true };
    // Acknowledgements of "authenticate" and "subscribe_conversation" say
    // nothing about the turn.
    if (requestId !== s.request.requestId) return;
  }
  if (s.replay !== null && s.replay.acknowledged && !s.replay.over && frame.delivery === 'live')
    s.replay = { ...s.replay, over: true };
  if (frame.type === 'error' && requestId !== null && classifyChatStreamFrame(frame) !== 'sequenced') {
    if (s.controls.has(requestId)) {
      const message = typeof frame.message === 'string' ? frame.message : TURN_TEXTS.commandFailed;
      answerControl(step, requestId, rejected(requestId, message));
      return;
    }
  }
  reduceFrame(step, frame, event.open);
}

function reduceFrame(step: Step, frame: ChatStreamFrame, open: boolean) {
  const { s } = step;
  const reduction = reduceChatStreamFrame(s.stream, frame, {
    originalConversationId: s.request.conversationId,
  });
  s.stream = reduction.state;
  for (const action of reduction.actions) {
    if (s.finished) return;
    perform(step, action, open);
  }
}

function perform(step: Step, action: ChatStreamAction, open: boolean) {
  const { s, effects } = step;
  switch (action.type) {
    case 'drop':
      return;
    case 'schedule-idle-polling':
      return restartIdle(step, ACTIVITY_REASON);
    case 'connected':
      effects.push({ type: 'reset-backoff' }, { type: 'status', status: { state: 'connected' } });
      return;
    case 'ack': {
      const { conversationId, turnId } = action.meta;
      const target = conversationId !== null && turnId !== null ? { conversationId, turnId } : null;
      effects.push({ type: 'acknowledged', meta: action.meta, target });
      return;
    }
    case 'stream-error':
      s.recordedError = action.message;
      return fail(step, action.message);
    case 'request-replay':
      return requestReplay(step, open);
    case 'emit-attempt-reset':
      s.recoveryInProgress = false;
      // The error belonged to the discarded attempt; a later close must
      // reconnect to the new one rather than fail with the old message.
      s.recordedError = null;
      effects.push({ type: 'notify', notification: action });
      return;
    case 'emit-error':
      s.recordedError = action.message;
      effects.push({ type: 'notify', notification: action });
      return;
    case 'emit-delta':
    case 'emit-thinking-delta':
    case 'emit-warning':
    case 'emit-activity':
    case 'emit-title':
      effects.push({ type: 'notify', notification: action });
      return;
    case 'resolve-with':
      return settle(step, action.conversation);
    case 'resolve-by-fetch': {
      const id = s.stream.currentConversationId;
      if (id !== null)
        call(step, { kind: 'read-final', conversationId: id, terminalStatus: action.terminalStatus });
      return;
    }
    case 'reject':
      return fail(step, action.message);
  }
}

// Timers.

export const controlTimer = (requestId: string): TurnTimer => `control:${requestId}`;

function startTimer(step: Step, timer: TurnTimer, ms: number, repeat = false) {
  step.effects.push({ type: 'start-timer', timer, ms, repeat });
}

function clearTimer(step: Step, timer: 'idle' | 'poll' | 'recovery') {
  if (step.s[timer] === null) return;
  step.s[timer] = null;
  step.effects.push({ type: 'clear-timer', timer });
}

function timerFired(step: Step, timer: TurnTimer) {
  const { s } = step;
  if (timer === 'idle' || timer === 'recovery') {
    const reason = s[timer];
    if (reason === null) return;
    s[timer] = null;
    if (timer === 'idle') startPolling(step, reason);
    else checkRecovery(step, reason);
  } else if (timer === 'poll') {
    if (s.poll !== null) poll(step, s.poll);
  } else {
    const requestId = timer.slice('control:'.length);
    if (!s.controls.has(requestId)) return;
    s.controls = without(s.controls, requestId);
    step.effects.push(rejected(requestId, TURN_TEXTS.timedOut));
  }
}

// Idle polling.

function stopIdle(step: Step) {
  clearTimer(step, 'idle');
  clearTimer(step, 'poll');
}

function restartIdle(step: Step, reason: string) {
  const { s } = step;
  if (s.finished || s.stream.currentConversationId === null) return;
  clearTimer(step, 'poll');
  s.idle = reason;
  startTimer(step, 'idle', IDLE_TIMEOUT_MS);
}

function startPolling(step: Step, reason: string) {
  const { s } = step;
  if (s.finished || s.poll !== null) return;
  poll(step, reason);
  s.poll = reason;
  startTimer(step, 'poll', POLL_INTERVAL_MS, true);
}

function poll(step: Step, reason: string) {
  const id = step.s.stream.currentConversationId;
  if (step.s.finished || id === null) return;
  call(step, { kind: 'poll', conversationId: id, reason });
}

// Service calls and their answers.

const call = (step: Step, request: TurnCall) => step.effects.push({ type: 'call', call: request });

function answered(step: Step, request: TurnCall, answer: unknown) {
  const { s } = step;
  switch (request.kind) {
    case 'read-baseline': {
      if (s.finished) return;
      const messages = (answer as ChatConversation | null | undefined)?.messages;
      s.baseline = Array.isArray(messages) ? messages.length : null;
      step.effects.push({ type: 'connect' });
      return;
    }
    case 'poll':
      if (s.finished) return;
      if (hasNewAssistantMessage(answer as ChatConversation, s.baseline))
        settle(step, answer as ChatConversation);
      else scheduleRecovery(step, request.reason, 0);
      return;
    case 'recovery-status':
      return recoveryStatusAnswered(step, request, answer);
    case 'recover': {
      s.recoveryInProgress = false;
      if (s.finished) return;
      // An answer that is no object at all counts as a failed call.
      if (answer === null || answer === undefined) return callFailed(step, request);
      const { status } = answer as ChatPartialRecoveryResponse;
      const current = s.stream.currentConversationId;
      if ((status === 'recovered' || status === 'already_terminal') && current !== null)
        call(step, { kind: 'read-recovered', conversationId: current, reason: request.reason });
      return;
    }
    case 'read-final':
    case 'read-terminal':
    case 'read-recovered':
      return settle(step, answer as ChatConversation);
  }
}

function callFailed(step: Step, request: TurnCall) {
  const { s } = step;
  switch (request.kind) {
    case 'read-baseline':
      if (s.finished) return;
      s.baseline = null;
      step.effects.push({ type: 'connect' });
      return;
    case 'read-final':
      if (request.terminalStatus === 'cancelled' || request.terminalStatus === 'failed')
        fail(step, CLOSED_BEFORE_FINAL);
      // Any other ending leaves the turn to polling and recovery.
      return;
    case 'poll':
      return;
    case 'read-terminal':
      return scheduleRecovery(step, TERMINAL_REASON, TERMINAL_READ_RETRY_SECONDS);
    case 'recovery-status':
    case 'recover':
    case 'read-recovered':
      s.recoveryInProgress = false;
      return scheduleRecovery(step, request.reason, RECOVERY_RETRY_SECONDS);
  }
}

// Partial-answer recovery.

const canCheckRecovery = (s: TurnState) =>
  !s.finished &&
  !s.recoveryInProgress &&
  s.stream.currentConversationId !== null &&
  s.stream.activeTurnId !== null;

function scheduleRecovery(step: Step, reason: string, delaySeconds: number) {
  if (!canCheckRecovery(step.s)) return;
  step.s.recovery = reason;
  startTimer(step, 'recovery', delaySeconds * 1000);
}

function checkRecovery(step: Step, reason: string) {
  const { s } = step;
  if (!canCheckRecovery(s)) return;
  call(step, {
    kind: 'recovery-status',
    conversationId: s.stream.currentConversationId as string,
    turnId: s.stream.activeTurnId as string,
    reason,
  });
}

function recoveryStatusAnswered(
  step: Step,
  request: Extract<TurnCall, { kind: 'recovery-status' }>,
  answer: unknown,
) {
  const { s } = step;
  if (s.finished) return;
  let plan: PartialRecoveryPlan;
  try {
    plan = planPartialRecovery(answer as ChatPartialRecoveryResponse, s.stream);
  } catch {
    return callFailed(step, request);
  }
  if (plan.kind === 'read-and-settle') {
    call(step, { kind: 'read-terminal', conversationId: request.conversationId });
  } else if (plan.kind === 'check-again') {
    scheduleRecovery(step, plan.reason, plan.delaySeconds);
  } else if (plan.kind === 'recover') {
    s.recoveryInProgress = true;
    const recoveryReason = partialRecoveryReason(request.reason);
    const keyName = JSON.stringify([request.turnId, s.stream.observedGeneration, recoveryReason]);
    let key = s.recoveryKeys.get(keyName);
    if (key === undefined) {
      key = takeId(step);
      s.recoveryKeys = new Map(s.recoveryKeys).set(keyName, key);
    }
    call(step, {
      kind: 'recover',
      conversationId: request.conversationId,
      turnId: request.turnId,
      reason: request.reason,
      payload: buildPartialRecoveryPayload(s.stream, key, recoveryReason),
    });
  }
}

// Controls.

function without<V>(map: ReadonlyMap<string, V>, key: string): ReadonlyMap<string, V> {
  const next = new Map(map);
  next.delete(key);
  return next;
}

const rejected = (requestId: string, message: string): TurnEffect => ({
  type: 'control-rejected',
  requestId,
  message,
});

function answerControl(step: Step, requestId: string, answer: TurnEffect) {
  step.s.controls = without(step.s.controls, requestId);
  step.effects.push({ type: 'clear-timer', timer: controlTimer(requestId) }, answer);
}

function control(step: Step, event: Extract<TurnEvent, { type: 'control' }>) {
  const { s } = step;
  const { requestId, target, command } = event;
  if (s.finished || !event.open) {
    step.effects.push(rejected(requestId, TURN_TEXTS.notConnected));
    return;
  }
  s.controls = new Map<string, ControlTarget>(s.controls).set(requestId, target);
  startTimer(step, controlTimer(requestId), CONTROL_TIMEOUT_MS);
  send(
    step,
    command.kind === 'steer'
      ? steerTurnFrame(
          command.idempotencyKey,
          target.conversationId,
          target.turnId,
          command.message,
          command.attachments,
          requestId,
        )
      : cancelTurnFrame(target.conversationId, target.turnId, command.reason, requestId),
  );
}
