// The turns being streamed, one a chat, outside React: their stream, their
// answer painted once a frame, and stopping them (a stopped turn may still
// deliver its cancellation for a moment before its stream is cut).
import { formatAssistantFailure } from '../messages/assistantFailure';
import {
  newStreamingAnswer,
  paintAnswer,
  resetStreamingAnswer,
  withActivity,
  withDelta,
  withoutRetryWarnings,
  withThinkingDelta,
  withWarning,
  workingPlaceholder,
} from '../messages/streamingAnswer';
import type { ChatEventMeta } from '../stream/protocol';
import type { ChatActivity } from '../stream/reducer';
import type { StreamConnectionStatus } from '../stream/sockets';
import { streamChatTurn, type ChatTurnControls } from '../stream/turnClient';
import type {
  ChatAttachmentRef,
  ChatConversation,
  ChatScene,
  ChatViewMessage,
  LiveActivity,
  StreamingAnswer,
} from '../types';
import type { ChatThreads } from './chatThreads';
import { CONTROLLER_TEXTS } from './controllerTexts';
import type { ChatThreadsEvent } from './threadsReducer';

/** How long a stopped turn may still deliver its cancellation before its stream is cut. */
export const STOP_ABORT_DELAY_MS = 1500;

export type CommitMode = 'normal' | 'sync';

export interface RunningTurn {
  key: string;
  abortController: AbortController;
  generationId: string;
  clientTurnId: string;
  serverTurnId: string | null;
  conversationId: string | null;
  controls: ChatTurnControls | null;
  deleted: boolean;
  answer: StreamingAnswer;
  /** Drops the paint waiting for its frame or for the interval to pass. */
  cancelPaint: (() => void) | null;
  /** When the stream last painted (a frame's time). */
  paintedAt: number;
}

/**
 * A streamed answer is drawn at most this often: each drawing parses the growing answer
 * again, and more than ten a second reads no better.
 */
export const STREAM_PAINT_INTERVAL_MS = 100;

/** What a turn needs from the chats it runs in. */
export interface TurnRunnerHost {
  threads(): ChatThreads;
  dispatch(event: ChatThreadsEvent, mode?: CommitMode): void;
  setConnectionStatus(status: StreamConnectionStatus): void;
  /** The service named the turn's conversation; answers the chat's key from now on. */
  acknowledged(key: string, conversationId: string, prompt: string): string;
  titled(key: string, conversation: ChatConversation): void;
  final(key: string, conversation: ChatConversation, scene: ChatScene): void;
  activity(activity: ChatActivity, conversationId: string | null): void;
  /** The project a chat without one of its own sends to. */
  selectedProject(): string | null;
}

export interface TurnRequest {
  token: string;
  prompt: string;
  attachments: ChatAttachmentRef[];
}

const isAbortError = (failure: unknown) => failure instanceof DOMException && failure.name === 'AbortError';

export type TurnRunner = ReturnType<typeof createTurnRunner>;

export function createTurnRunner(host: TurnRunnerHost) {
  const running = new Map<string, RunningTurn>();
  // Stopped turns wait a moment for their cancellation; a sign-out cuts them at once.
  const stopping = new Map<AbortController, ReturnType<typeof setTimeout> | null>();
  const startedCounts = new Map<string, number>();

  const cancelPaint = (turn: RunningTurn) => {
    turn.cancelPaint?.();
    turn.cancelPaint = null;
  };

  const isCurrent = (turn: RunningTurn, meta?: ChatEventMeta | null) => {
    if (running.get(turn.key) !== turn || turn.deleted) return false;
    if (meta?.turnId && turn.serverTurnId && meta.turnId !== turn.serverTurnId) return false;
    if (meta?.conversationId && turn.conversationId && meta.conversationId !== turn.conversationId)
      return false;
    return true;
  };

  const answerOf = (turn: RunningTurn): ChatViewMessage | undefined =>
    host.threads()[turn.key]?.messages.find((message) => message.id === turn.clientTurnId);

  const showAnswer = (turn: RunningTurn, message: ChatViewMessage) =>
    host.dispatch({ type: 'answerChanged', key: turn.key, messageId: turn.clientTurnId, message });

  const paintNow = (turn: RunningTurn) => {
    cancelPaint(turn);
    const step = paintAnswer(turn.answer, answerOf(turn));
    turn.answer = step.state;
    showAnswer(turn, step.message);
  };

  // The interval is waited out on a timer, not frame by frame: a frame asked for on
  // every frame keeps the page drawing (and, where frames are not capped, spinning).
  const schedulePaint = (turn: RunningTurn) => {
    if (turn.cancelPaint !== null) return;
    const nextFrame = () => {
      const frame = requestAnimationFrame(paint);
      turn.cancelPaint = () => cancelAnimationFrame(frame);
    };
    const paint = (frameTime: number) => {
      const wait = STREAM_PAINT_INTERVAL_MS - (frameTime - turn.paintedAt);
      if (wait > 0) {
        const timer = setTimeout(nextFrame, wait);
        turn.cancelPaint = () => clearTimeout(timer);
        return;
      }
      turn.cancelPaint = null;
      turn.paintedAt = frameTime;
      if (isCurrent(turn)) paintNow(turn);
    };
    nextFrame();
  };

  const finish = (turn: RunningTurn) => {
    cancelPaint(turn);
    if (running.get(turn.key) !== turn) return;
    running.delete(turn.key);
    host.setConnectionStatus(null);
    host.dispatch({ type: 'turnEnded', key: turn.key });
  };

  /** Takes the answer from the stream to the chat until the turn ends. */
  const stream = (turn: RunningTurn, request: TurnRequest) => {
    const { scene } = turn.answer;
    const thread = host.threads()[turn.key];
    const target = thread?.projectTarget ?? host.selectedProject();
    showAnswer(turn, workingPlaceholder(turn.answer));

    const onAnswer = (
      meta: ChatEventMeta | null,
      step: (message: ChatViewMessage | undefined) => ChatViewMessage,
    ) => {
      if (!isCurrent(turn, meta)) return false;
      showAnswer(turn, step(answerOf(turn)));
      return true;
    };

    streamChatTurn(
      request.token,
      request.prompt,
      {
        onAck: (meta) => {
          if (!isCurrent(turn, meta)) return;
          turn.conversationId = meta.conversationId ?? turn.conversationId;
          turn.serverTurnId = meta.turnId ?? turn.serverTurnId;
          if (!meta.conversationId) return;
          const key = host.acknowledged(turn.key, meta.conversationId, request.prompt);
          host.dispatch({ type: 'turnAcknowledged', key, turnId: turn.serverTurnId });
        },
        onDelta: (text, meta) => {
          if (!isCurrent(turn, meta)) return;
          turn.answer = withDelta(turn.answer, text);
          schedulePaint(turn);
        },
        onThinkingDelta: (text, meta) => {
          onAnswer(meta, (previous) => {
            const step = withThinkingDelta(turn.answer, previous, text);
            turn.answer = step.state;
            return step.message;
          });
        },
        onWarning: (warning, meta) => {
          onAnswer(meta, (previous) => withWarning(turn.answer, previous, warning).message);
        },
        onActivity: (activity, meta) => {
          const taken = onAnswer(meta, (previous) => withActivity(turn.answer, previous, activity).message);
          if (taken) host.activity(activity, meta.conversationId);
        },
        onAttemptReset: (text, meta) => {
          if (!isCurrent(turn, meta)) return;
          cancelPaint(turn);
          turn.answer = resetStreamingAnswer(turn.answer);
          const row: LiveActivity = { kind: 'warning', message: text, createdAtMs: Date.now() };
          showAnswer(turn, {
            ...workingPlaceholder(turn.answer),
            text,
            statusNote: text,
            liveActivity: row,
            liveActivities: [row],
          });
        },
        onTitle: (conversation, meta) => {
          if (!isCurrent(turn, meta) || meta.conversationId !== conversation.id) return;
          host.titled(turn.key, conversation);
        },
        onConnectionStatus: (status) => {
          if (!isCurrent(turn)) return;
          host.setConnectionStatus(status);
          if (status?.state === 'connected') {
            onAnswer(null, (previous) => withoutRetryWarnings(previous ?? workingPlaceholder(turn.answer)));
          }
        },
        onControlReady: (controls) => {
          if (running.get(turn.key)?.generationId === turn.generationId) turn.controls = controls;
        },
      },
      thread?.conversationId ?? null,
      target === null || target === 'unfiled' ? null : target,
      request.attachments,
      turn.abortController.signal,
    )
      .then(
        (conversation) => {
          if (!isCurrent(turn)) return;
          cancelPaint(turn);
          host.final(turn.key, conversation, scene);
        },
        (failure: unknown) => {
          if (isAbortError(failure) || !isCurrent(turn)) return;
          cancelPaint(turn);
          host.dispatch({
            type: 'turnFailed',
            key: turn.key,
            messageId: turn.clientTurnId,
            error: formatAssistantFailure(failure),
            errorId: `error-${Date.now()}`,
            scene,
          });
        },
      )
      .finally(() => finish(turn));
  };

  return {
    get: (key: string) => running.get(key),
    has: (key: string) => running.has(key),
    /** How many turns this chat has started, so a slower history load can tell it is stale. */
    startedCount: (key: string) => startedCounts.get(key) ?? 0,

    /** Records a new turn for the chat; it streams from the next microtask on, unless stopped first. */
    start(key: string, now: number, scene: ChatScene, conversationId: string | null): RunningTurn {
      const pendingId = `pending-${now}`;
      const turn: RunningTurn = {
        key,
        abortController: new AbortController(),
        generationId: `generation-${now}`,
        clientTurnId: pendingId,
        serverTurnId: null,
        conversationId,
        controls: null,
        deleted: false,
        answer: newStreamingAnswer(pendingId, scene),
        cancelPaint: null,
        paintedAt: -Infinity,
      };
      startedCounts.set(key, (startedCounts.get(key) ?? 0) + 1);
      running.set(key, turn);
      return turn;
    },

    run(turn: RunningTurn, request: TurnRequest) {
      queueMicrotask(() => {
        if (isCurrent(turn)) stream(turn, request);
      });
    },

    /** The chat moved to another key (the one its conversation already had). */
    rekey(from: string, to: string) {
      const turn = running.get(from);
      if (!turn) return;
      running.delete(from);
      turn.key = to;
      running.set(to, turn);
    },

    /** Stops the chat's turn, keeping its answer as far as it came. */
    stop(key: string): boolean {
      const turn = running.get(key);
      if (!turn) return false;
      const thread = host.threads()[key];
      const { abortController, controls } = turn;
      // The answer as far as it came, not as far as the last frame drew it.
      if (turn.answer.streamedText !== turn.answer.paintedStreamedText) paintNow(turn);
      cancelPaint(turn);
      if (thread?.conversationId && turn.serverTurnId && controls) {
        stopping.set(abortController, null);
        controls
          .cancelTurn('user_requested')
          .catch(() => console.warn(CONTROLLER_TEXTS.cancelFailed))
          .finally(() => {
            if (!stopping.has(abortController)) return;
            stopping.set(
              abortController,
              setTimeout(() => {
                stopping.delete(abortController);
                if (!abortController.signal.aborted) abortController.abort();
              }, STOP_ABORT_DELAY_MS),
            );
          });
      } else {
        abortController.abort();
      }
      turn.deleted = true;
      running.delete(key);
      host.setConnectionStatus(null);
      host.dispatch({ type: 'turnStopped', key, messageId: turn.clientTurnId });
      return true;
    },

    /** Stops a turn without a trace in its chat: the chat is going away. */
    drop(key: string) {
      const turn = running.get(key);
      if (!turn) return;
      turn.deleted = true;
      cancelPaint(turn);
      turn.abortController.abort();
      running.delete(key);
    },

    /** Cuts every turn at once, stopped ones too. */
    abortAll() {
      for (const turn of running.values()) {
        turn.deleted = true;
        cancelPaint(turn);
        turn.abortController.abort();
      }
      running.clear();
      for (const [controller, timer] of stopping) {
        if (timer !== null) clearTimeout(timer);
        controller.abort();
      }
      stopping.clear();
      host.setConnectionStatus(null);
    },
  };
}
