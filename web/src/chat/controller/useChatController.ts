// The chat screen's state: one thread per chat, each able to stream a turn
// while another is shown; sending, steering, stopping, history and the list.
import { flushSync } from 'react-dom';
import {
  startTransition,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type MutableRefObject,
} from 'react';
import { formatAppError } from '../../auth';
import { downloadAuthenticatedFile } from '../../platform';
import {
  deleteChatConversation,
  getChatConversation,
  listChatConversations,
  moveChatConversation,
  renameChatConversation,
} from '../commands';
import {
  readChatScrollBehavior,
  storeChatScrollBehavior,
  type ChatScrollBehavior,
} from '../chatScrollBehavior';
import type { ChatConversationSummary, ChatProjectTarget } from '../sidebar/types';
import { formatAssistantFailure } from '../messages/assistantFailure';
import {
  newStreamingAnswer,
  paintAnswer,
  resetStreamingAnswer,
  WORKING_TEXT,
  withActivity,
  withDelta,
  withoutRetryWarnings,
  withThinkingDelta,
  withWarning,
  workingPlaceholder,
} from '../messages/streamingAnswer';
import { sceneOfConversation, sceneOfText, toChatViewMessages } from '../messages/viewMessages';
import type { ChatEventMeta } from '../stream/protocol';
import type { ChatActivity } from '../stream/reducer';
import type { StreamConnectionStatus } from '../stream/sockets';
import { streamChatTurn, type ChatTurnControls } from '../stream/turnClient';
import type {
  ChatAttachmentRef,
  ChatConversation,
  ChatScene,
  ChatViewMessage,
  GeneratedPdfDraft,
  LiveActivity,
  StreamingAnswer,
} from '../types';
import { PDF_TEXTS, readPdfDraft } from '../pdf/pdfDraft';
import { finalizeAgentRunPdf, finalizeChatPdf } from '../pdf/pdfRequests';
import type { ComposerAttachment } from '../view/composerAttachments';
import {
  emptyThread,
  isLocalChatKey,
  keyForConversation,
  newLocalChatKey,
  type ChatThread,
  type ChatThreads,
} from './chatThreads';
import {
  firstUserPrompt,
  placeholderSummary,
  sortNewestFirst,
  summaryOf,
  upsertConversationSummary,
} from './conversationList';
import { ownEntry } from '../ownEntry';

export const CONTROLLER_TEXTS = {
  loginToSend: 'Log in before sending a message.',
  loginToOpen: 'Log in before opening chat history.',
  loginToMove: 'Log in before moving a chat.',
  loginToRename: 'Log in before renaming a chat.',
  loginToDelete: 'Log in before deleting a chat.',
  stillConnecting: 'Murtavine is still connecting this turn. Try steering again in a moment.',
  stillStarting: 'Murtavine is still starting this turn. Try steering again in a moment.',
  cancelFailed: 'Unable to cancel chat turn on the active stream.',
  searching: 'Searching your Organization',
} as const;

/** How long a stopped turn may still deliver its cancellation before its stream is cut. */
export const STOP_ABORT_DELAY_MS = 1500;

/** The document reader's closed state, handed over for every chat that has none yet. */
export const CLOSED_READER_STATE = { status: 'closed', path: null, target: null, document: null, error: '' };
export type ReaderStateForChat = typeof CLOSED_READER_STATE;

type ProjectTargetSetter = (target: ChatProjectTarget) => void;
type Updater<T> = T | ((previous: T) => T);

export interface ChatControllerInputs {
  accessToken: string | null;
  activeChatKeyRef: MutableRefObject<string | null>;
  activeChatProjectTarget: ChatProjectTarget;
  activeChatProjectTargetRef: MutableRefObject<ChatProjectTarget>;
  selectChatProjectTarget: ProjectTargetSetter;
  setBusy: (busy: boolean) => void;
  setAppError: (text: string) => void;
  requireLogin: (message: string) => void;
  navigateHome: (path: string) => void;
  switchDocumentReaderToChat?: (key: string, fallback: ReaderStateForChat) => void;
  updateStoredDocumentReader?: (key: string, state: ReaderStateForChat) => void;
  deleteStoredDocumentReader?: (key: string) => void;
  onActivity?: (activity: ChatActivity, conversationId: string | null) => void;
}

export interface SubmitChatInput {
  prompt: string;
  attachments: ChatAttachmentRef[];
}

interface RunningGeneration {
  key: string;
  abortController: AbortController;
  generationId: string;
  clientTurnId: string;
  serverTurnId: string | null;
  conversationId: string | null;
  controls: ChatTurnControls | null;
  deleted: boolean;
  answer: StreamingAnswer;
  paintFrame: number | null;
  /** When the stream last painted (a frame's time). */
  paintedAt: number;
}

/**
 * A streamed answer is drawn at most this often: each drawing of a long answer costs the
 * whole page a render, and more than ten a second reads no better.
 */
export const STREAM_PAINT_INTERVAL_MS = 100;

const SEARCHING_TEXTS = new Set<string>([WORKING_TEXT, CONTROLLER_TEXTS.searching]);

const isAbortError = (failure: unknown) => failure instanceof DOMException && failure.name === 'AbortError';

function replaceMessage(
  messages: ChatViewMessage[],
  id: string,
  change: (message: ChatViewMessage) => ChatViewMessage | null,
): ChatViewMessage[] {
  const index = messages.findIndex((message) => message.id === id);
  if (index < 0) return messages;
  const next = change(messages[index] as ChatViewMessage);
  const copy = [...messages];
  if (next === null) copy.splice(index, 1);
  else copy[index] = next;
  return copy;
}

/** What stays of an answer that was stopped: nothing while it was only searching, else its text. */
function stoppedAnswer(message: ChatViewMessage): ChatViewMessage | null {
  const text = message.text.trim();
  if (text === '' || SEARCHING_TEXTS.has(text)) return null;
  const kept: ChatViewMessage = { ...message };
  delete kept.state;
  delete kept.statusNote;
  delete kept.liveActivity;
  delete kept.liveActivities;
  return kept;
}

type CommitMode = 'normal' | 'sync' | 'transition';

export function useChatController(inputs: ChatControllerInputs) {
  const { accessToken, activeChatKeyRef } = inputs;
  // The layout hands new callbacks on every drawing; reading them here keeps ours stable.
  const inputsRef = useRef(inputs);
  inputsRef.current = inputs;
  const tokenRef = useRef(accessToken);
  tokenRef.current = accessToken;

  // Rendered state with a synchronous mirror: stream callbacks and operations
  // read the mirror, so a burst of events never sees a stale drawing.
  const [threads, setThreadsState] = useState<ChatThreads>({});
  const threadsRef = useRef<ChatThreads>({});
  const [activeKey, setActiveKeyState] = useState<string | null>(null);
  const [conversationIdToKey, setConversationIdToKeyState] = useState<Record<string, string>>({});
  const idToKeyRef = useRef<Record<string, string>>({});
  const [chatConversations, setConversationsState] = useState<ChatConversationSummary[]>([]);
  const conversationsRef = useRef<ChatConversationSummary[]>([]);
  const [isLoadingChatHistory, setLoadingHistory] = useState(false);
  const [chatConnectionStatus, setChatConnectionStatus] = useState<StreamConnectionStatus>(null);
  const [chatScrollBehavior, setScrollBehaviorState] = useState<ChatScrollBehavior>(readChatScrollBehavior);
  const [draftKey, setDraftKeyState] = useState<string>(newLocalChatKey);
  const draftKeyRef = useRef(draftKey);

  const generationsRef = useRef(new Map<string, RunningGeneration>());
  // Stopped turns wait a moment for their cancellation; a sign-out cuts them at once.
  const stoppingRef = useRef(new Map<AbortController, ReturnType<typeof setTimeout> | null>());
  const turnCountersRef = useRef(new Map<string, number>());
  const historyLoadsRef = useRef(0);
  const moveCountersRef = useRef(new Map<string, number>());

  const commitThreads = useCallback((next: ChatThreads, mode: CommitMode = 'normal') => {
    threadsRef.current = next;
    if (mode === 'sync') flushSync(() => setThreadsState(next));
    else if (mode === 'transition') startTransition(() => setThreadsState(next));
    else setThreadsState(next);
  }, []);

  const updateThread = useCallback(
    (key: string, change: (thread: ChatThread) => ChatThread, mode: CommitMode = 'normal') => {
      const thread = threadsRef.current[key];
      if (!thread) return;
      commitThreads({ ...threadsRef.current, [key]: change(thread) }, mode);
    },
    [commitThreads],
  );

  const commitIdToKey = useCallback((next: Record<string, string>) => {
    idToKeyRef.current = next;
    setConversationIdToKeyState(next);
  }, []);

  const commitConversations = useCallback((next: ChatConversationSummary[]) => {
    conversationsRef.current = next;
    setConversationsState(next);
  }, []);

  const setDraftKey = useCallback((key: string) => {
    draftKeyRef.current = key;
    setDraftKeyState(key);
  }, []);

  /** The application error; a new one replaces the active chat's own, so one shows. */
  const reportAppError = useCallback(
    (text: string) => {
      inputsRef.current.setAppError(text);
      const key = activeChatKeyRef.current;
      if (text !== '' && key !== null && threadsRef.current[key]?.error) {
        updateThread(key, (thread) => ({ ...thread, error: null }));
      }
    },
    [activeChatKeyRef, updateThread],
  );

  const activate = useCallback(
    (key: string) => {
      inputsRef.current.switchDocumentReaderToChat?.(key, CLOSED_READER_STATE);
      activeChatKeyRef.current = key;
      setActiveKeyState(key);
    },
    [activeChatKeyRef],
  );

  const ensureThread = useCallback(
    (key: string, mode: CommitMode = 'normal'): ChatThread => {
      const existing = threadsRef.current[key];
      if (existing) return existing;
      const made = emptyThread(key, inputsRef.current.activeChatProjectTargetRef.current);
      commitThreads({ ...threadsRef.current, [key]: made }, mode);
      return made;
    },
    [commitThreads],
  );

  const selectProject = useCallback((target: ChatProjectTarget) => {
    inputsRef.current.activeChatProjectTargetRef.current = target;
    inputsRef.current.selectChatProjectTarget(target);
  }, []);

  /** Binds a thread to its conversation, moving it to the key the conversation already has. */
  const bindThread = useCallback(
    (key: string, conversationId: string): string => {
      const recorded = ownEntry(idToKeyRef.current, conversationId);
      const target = recorded ?? key;
      const thread = threadsRef.current[key];
      if (thread) {
        const next = { ...threadsRef.current };
        if (target !== key) delete next[key];
        next[target] = { ...(next[target] ?? thread), ...thread, key: target, conversationId };
        commitThreads(next);
        if (target !== key) {
          const generation = generationsRef.current.get(key);
          if (generation) {
            generationsRef.current.delete(key);
            generation.key = target;
            generationsRef.current.set(target, generation);
          }
          if (activeChatKeyRef.current === key) activate(target);
        }
      }
      if (ownEntry(idToKeyRef.current, conversationId) !== target) {
        commitIdToKey({ ...idToKeyRef.current, [conversationId]: target });
      }
      return target;
    },
    [activate, activeChatKeyRef, commitIdToKey, commitThreads],
  );

  const cancelPaint = (generation: RunningGeneration) => {
    if (generation.paintFrame !== null) cancelAnimationFrame(generation.paintFrame);
    generation.paintFrame = null;
  };

  const isCurrent = useCallback((generation: RunningGeneration, meta?: ChatEventMeta | null) => {
    if (generationsRef.current.get(generation.key) !== generation || generation.deleted) return false;
    if (meta?.turnId && generation.serverTurnId && meta.turnId !== generation.serverTurnId) return false;
    if (
      meta?.conversationId &&
      generation.conversationId &&
      meta.conversationId !== generation.conversationId
    )
      return false;
    return true;
  }, []);

  const updateAnswer = useCallback(
    (
      generation: RunningGeneration,
      change: (message: ChatViewMessage) => ChatViewMessage,
      mode: CommitMode = 'normal',
    ) => {
      updateThread(
        generation.key,
        (thread) => ({
          ...thread,
          messages: replaceMessage(thread.messages, generation.clientTurnId, change),
        }),
        mode,
      );
    },
    [updateThread],
  );

  const answerOf = (generation: RunningGeneration): ChatViewMessage | undefined =>
    threadsRef.current[generation.key]?.messages.find((message) => message.id === generation.clientTurnId);

  const paintNow = useCallback(
    (generation: RunningGeneration, mode: CommitMode) => {
      cancelPaint(generation);
      const step = paintAnswer(generation.answer, answerOf(generation));
      generation.answer = step.state;
      updateAnswer(generation, () => step.message, mode);
    },
    [updateAnswer],
  );

  const schedulePaint = useCallback(
    (generation: RunningGeneration) => {
      if (generation.paintFrame !== null) return;
      const paint = (frameTime: number) => {
        if (frameTime - generation.paintedAt < STREAM_PAINT_INTERVAL_MS) {
          generation.paintFrame = requestAnimationFrame(paint);
          return;
        }
        generation.paintFrame = null;
        generation.paintedAt = frameTime;
        if (isCurrent(generation)) paintNow(generation, 'transition');
      };
      generation.paintFrame = requestAnimationFrame(paint);
    },
    [isCurrent, paintNow],
  );

  const finishGeneration = useCallback(
    (generation: RunningGeneration) => {
      cancelPaint(generation);
      if (generationsRef.current.get(generation.key) !== generation) return;
      generationsRef.current.delete(generation.key);
      setChatConnectionStatus(null);
      updateThread(generation.key, (thread) =>
        thread.status === 'streaming'
          ? { ...thread, status: 'idle', activeTurnId: null, generationId: null }
          : thread,
      );
    },
    [updateThread],
  );

  /** The list entry of a conversation, dropping a placeholder kept under the chat's key. */
  const upsertSummary = useCallback(
    (summary: ChatConversationSummary, chatKey: string | null) => {
      commitConversations(
        upsertConversationSummary(conversationsRef.current, summary, chatKey === null ? [] : [chatKey]),
      );
    },
    [commitConversations],
  );

  const applyFinal = useCallback(
    (generation: RunningGeneration, conversation: ChatConversation, scene: ChatScene) => {
      const key = bindThread(generation.key, conversation.id);
      const active = activeChatKeyRef.current === key;
      const projectTarget = conversation.project_id ?? 'unfiled';
      updateThread(key, (thread) => ({
        ...thread,
        status: active ? 'idle' : 'done-unread',
        error: null,
        activeTurnId: null,
        generationId: null,
        projectTarget,
        messages: toChatViewMessages(conversation, scene),
      }));
      if (active) selectProject(projectTarget);
      upsertSummary(summaryOf(conversation), key);
    },
    [activeChatKeyRef, bindThread, selectProject, updateThread, upsertSummary],
  );

  const runTurn = useCallback(
    (generation: RunningGeneration, prompt: string, attachments: ChatAttachmentRef[], token: string) => {
      const { scene } = generation.answer;
      const thread = threadsRef.current[generation.key];
      const target = thread?.projectTarget ?? inputsRef.current.activeChatProjectTargetRef.current;
      const projectId = target === null || target === 'unfiled' ? null : target;

      updateAnswer(generation, () => workingPlaceholder(generation.answer));

      const onAnswer = (
        meta: ChatEventMeta | null,
        step: (message: ChatViewMessage | undefined) => ChatViewMessage,
      ) => {
        if (!isCurrent(generation, meta)) return false;
        const message = step(answerOf(generation));
        updateAnswer(generation, () => message);
        return true;
      };

      streamChatTurn(
        token,
        prompt,
        {
          onAck: (meta) => {
            if (!isCurrent(generation, meta)) return;
            generation.conversationId = meta.conversationId ?? generation.conversationId;
            generation.serverTurnId = meta.turnId ?? generation.serverTurnId;
            const conversationId = meta.conversationId;
            if (!conversationId) return;
            const key = bindThread(generation.key, conversationId);
            updateThread(key, (t) => ({ ...t, activeTurnId: generation.serverTurnId ?? t.activeTurnId }));
            if (!conversationsRef.current.some((entry) => entry.id === conversationId)) {
              const bound = threadsRef.current[key];
              const first = bound ? firstUserPrompt(bound.messages) : null;
              const summary = placeholderSummary(
                conversationId,
                bound?.projectTarget ?? null,
                first?.text ?? prompt,
                first?.atMs ?? Date.now(),
              );
              commitConversations(
                sortNewestFirst([summary, ...conversationsRef.current.filter((entry) => entry.id !== key)]),
              );
            }
          },
          onDelta: (text, meta) => {
            if (!isCurrent(generation, meta)) return;
            generation.answer = withDelta(generation.answer, text);
            schedulePaint(generation);
          },
          onThinkingDelta: (text, meta) => {
            onAnswer(meta, (previous) => {
              const step = withThinkingDelta(generation.answer, previous, text);
              generation.answer = step.state;
              return step.message;
            });
          },
          onWarning: (warning, meta) => {
            onAnswer(meta, (previous) => withWarning(generation.answer, previous, warning).message);
          },
          onActivity: (activity, meta) => {
            const taken = onAnswer(
              meta,
              (previous) => withActivity(generation.answer, previous, activity).message,
            );
            if (taken) inputsRef.current.onActivity?.(activity, meta.conversationId);
          },
          onAttemptReset: (text, meta) => {
            if (!isCurrent(generation, meta)) return;
            cancelPaint(generation);
            generation.answer = resetStreamingAnswer(generation.answer);
            const row: LiveActivity = { kind: 'warning', message: text, createdAtMs: Date.now() };
            updateAnswer(generation, () => ({
              ...workingPlaceholder(generation.answer),
              text,
              statusNote: text,
              liveActivity: row,
              liveActivities: [row],
            }));
          },
          onTitle: (conversation, meta) => {
            if (!isCurrent(generation, meta) || meta.conversationId !== conversation.id) return;
            const key = bindThread(generation.key, conversation.id);
            const projectTarget = conversation.project_id ?? 'unfiled';
            updateThread(key, (t) => ({ ...t, projectTarget }));
            if (activeChatKeyRef.current === key) selectProject(projectTarget);
            upsertSummary(summaryOf(conversation), key);
          },
          onConnectionStatus: (status) => {
            if (!isCurrent(generation)) return;
            setChatConnectionStatus(status);
            if (status?.state === 'connected') {
              onAnswer(null, (previous) =>
                withoutRetryWarnings(previous ?? workingPlaceholder(generation.answer)),
              );
            }
          },
          onControlReady: (controls) => {
            if (generationsRef.current.get(generation.key)?.generationId === generation.generationId) {
              generation.controls = controls;
            }
          },
        },
        thread?.conversationId ?? null,
        projectId,
        attachments,
        generation.abortController.signal,
      )
        .then(
          (conversation) => {
            if (isCurrent(generation)) {
              cancelPaint(generation);
              applyFinal(generation, conversation, scene);
            }
          },
          (failure: unknown) => {
            if (isAbortError(failure) || !isCurrent(generation)) return;
            cancelPaint(generation);
            const text = formatAssistantFailure(failure);
            updateThread(generation.key, (t) => ({
              ...t,
              status: 'error',
              error: text,
              activeTurnId: null,
              generationId: null,
              messages: replaceMessage(t.messages, generation.clientTurnId, () => ({
                id: `error-${Date.now()}`,
                role: 'assistant',
                text,
                scene,
              })),
            }));
          },
        )
        .finally(() => finishGeneration(generation));
    },
    [
      activeChatKeyRef,
      applyFinal,
      bindThread,
      commitConversations,
      finishGeneration,
      isCurrent,
      schedulePaint,
      selectProject,
      updateAnswer,
      updateThread,
      upsertSummary,
    ],
  );

  const submitChat = useCallback(
    async ({ prompt: rawPrompt, attachments = [] }: SubmitChatInput): Promise<boolean> => {
      const prompt = rawPrompt.trim();
      if (prompt === '') return false;
      const token = tokenRef.current;
      if (!token) {
        inputsRef.current.requireLogin(CONTROLLER_TEXTS.loginToSend);
        return false;
      }
      let key = activeChatKeyRef.current;
      if (key === null) {
        key = draftKeyRef.current;
        activate(key);
      }
      const thread = ensureThread(key);
      const now = Date.now();
      const userMessage: ChatViewMessage = { id: `local-${now}`, role: 'user', text: prompt, attachments };
      const running = generationsRef.current.get(key);

      if (thread.status === 'streaming') {
        if (thread.conversationId && running?.serverTurnId) {
          const controls = running.controls;
          if (!controls) {
            updateThread(key, (t) => ({ ...t, error: CONTROLLER_TEXTS.stillConnecting }));
            return false;
          }
          updateThread(
            key,
            (t) => ({
              ...t,
              messages: [...t.messages, userMessage],
              draft: '',
              attachments: [],
              error: null,
              composerResetEpoch: t.composerResetEpoch + 1,
            }),
            'sync',
          );
          inputsRef.current.setAppError('');
          controls.steerTurn(prompt, attachments).catch((failure: unknown) => {
            const text = formatAssistantFailure(failure);
            updateThread(running.key, (t) => ({ ...t, error: text }));
          });
          return true;
        }
        updateThread(key, (t) => ({ ...t, error: CONTROLLER_TEXTS.stillStarting }));
        return false;
      }

      const pendingId = `pending-${now}`;
      const generation: RunningGeneration = {
        key,
        abortController: new AbortController(),
        generationId: `generation-${now}`,
        clientTurnId: pendingId,
        serverTurnId: null,
        conversationId: thread.conversationId,
        controls: null,
        deleted: false,
        answer: newStreamingAnswer(pendingId, sceneOfText(prompt)),
        paintFrame: null,
        paintedAt: -Infinity,
      };
      const placeholder: ChatViewMessage = {
        id: pendingId,
        role: 'assistant',
        scene: generation.answer.scene,
        state: 'searching',
        text: CONTROLLER_TEXTS.searching,
      };
      turnCountersRef.current.set(key, (turnCountersRef.current.get(key) ?? 0) + 1);
      generationsRef.current.set(key, generation);
      updateThread(
        key,
        (t) => ({
          ...t,
          messages: [...t.messages, userMessage, placeholder],
          draft: '',
          attachments: [],
          status: 'streaming',
          error: null,
          activeTurnId: pendingId,
          generationId: generation.generationId,
        }),
        'sync',
      );
      inputsRef.current.setAppError('');
      queueMicrotask(() => {
        if (isCurrent(generation)) runTurn(generation, prompt, attachments, token);
      });
      return true;
    },
    [activate, activeChatKeyRef, ensureThread, isCurrent, runTurn, updateThread],
  );

  const stopChatGeneration = useCallback(() => {
    const key = activeChatKeyRef.current;
    if (key === null) return;
    const generation = generationsRef.current.get(key);
    if (!generation) return;
    const thread = threadsRef.current[key];
    const { abortController, controls } = generation;
    // The answer as far as it came, not as far as the last frame drew it.
    if (generation.answer.streamedText !== generation.answer.paintedStreamedText)
      paintNow(generation, 'normal');
    cancelPaint(generation);
    if (thread?.conversationId && generation.serverTurnId && controls) {
      const stopping = stoppingRef.current;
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
    generation.deleted = true;
    generationsRef.current.delete(key);
    setChatConnectionStatus(null);
    inputsRef.current.setAppError('');
    updateThread(key, (t) => ({
      ...t,
      status: 'cancelled',
      activeTurnId: null,
      generationId: null,
      messages: replaceMessage(t.messages, generation.clientTurnId, stoppedAnswer),
    }));
  }, [activeChatKeyRef, paintNow, updateThread]);

  /** Stops a turn without a trace in its chat: the chat is going away. */
  const dropGeneration = useCallback((key: string) => {
    const generation = generationsRef.current.get(key);
    if (!generation) return;
    generation.deleted = true;
    cancelPaint(generation);
    generation.abortController.abort();
    generationsRef.current.delete(key);
  }, []);

  const applyLoadedConversation = useCallback(
    (key: string, conversation: ChatConversation) => {
      upsertSummary(summaryOf(conversation), null);
      if (ownEntry(idToKeyRef.current, conversation.id) !== key) {
        commitIdToKey({ ...idToKeyRef.current, [conversation.id]: key });
      }
      const projectTarget = conversation.project_id ?? 'unfiled';
      const existing = threadsRef.current[key] ?? emptyThread(key, projectTarget);
      const status = existing.status === 'done-unread' ? 'idle' : existing.status;
      commitThreads({
        ...threadsRef.current,
        [key]: {
          ...existing,
          conversationId: conversation.id,
          projectTarget,
          messages: toChatViewMessages(conversation, sceneOfConversation(conversation)),
          status,
          error: status === 'error' ? existing.error : null,
        },
      });
      activate(key);
      selectProject(projectTarget);
    },
    [activate, commitIdToKey, commitThreads, selectProject, upsertSummary],
  );

  const openChatConversation = useCallback(
    async (idOrKey: string) => {
      const inputsNow = inputsRef.current;
      if (isLocalChatKey(idOrKey) && threadsRef.current[idOrKey]) {
        inputsNow.setAppError('');
        activate(idOrKey);
        selectProject(threadsRef.current[idOrKey]?.projectTarget ?? null);
        inputsNow.navigateHome('/');
        return;
      }
      const token = tokenRef.current;
      if (!token) {
        inputsNow.requireLogin(CONTROLLER_TEXTS.loginToOpen);
        return;
      }
      inputsNow.setAppError('');
      const conversationId = idOrKey;
      const key = keyForConversation(conversationId, idToKeyRef.current, threadsRef.current);
      const existing = threadsRef.current[key];
      if (existing) {
        if (ownEntry(idToKeyRef.current, conversationId) !== key) {
          commitIdToKey({ ...idToKeyRef.current, [conversationId]: key });
        }
        const entry = conversationsRef.current.find((c) => c.id === conversationId);
        const projectTarget = existing.projectTarget ?? entry?.project_id ?? 'unfiled';
        updateThread(key, (t) => ({
          ...t,
          projectTarget,
          status: t.status === 'done-unread' ? 'idle' : t.status,
        }));
        activate(key);
        selectProject(projectTarget);
        inputsNow.navigateHome('/');
        if (existing.status === 'streaming' || generationsRef.current.has(key)) return;
      }
      const turnAtStart = turnCountersRef.current.get(key) ?? 0;
      historyLoadsRef.current += 1;
      const load = historyLoadsRef.current;
      try {
        const conversation = await getChatConversation(token, conversationId);
        if (
          load !== historyLoadsRef.current ||
          generationsRef.current.has(key) ||
          (turnCountersRef.current.get(key) ?? 0) !== turnAtStart
        )
          return;
        const hadThread = threadsRef.current[key] !== undefined;
        applyLoadedConversation(key, conversation);
        if (!hadThread) inputsRef.current.navigateHome('/');
      } catch (failure) {
        if (load === historyLoadsRef.current) reportAppError(formatAppError(failure));
      }
    },
    [activate, applyLoadedConversation, commitIdToKey, reportAppError, selectProject, updateThread],
  );

  const finalizeGeneratedPdfDraft = useCallback(
    async (draft: GeneratedPdfDraft) => {
      const inputsNow = inputsRef.current;
      const token = tokenRef.current;
      if (!token) {
        inputsNow.requireLogin(PDF_TEXTS.loginToGenerate);
        return;
      }
      const { scopeType, scopeId } = readPdfDraft(draft);
      inputsNow.setBusy(true);
      inputsNow.setAppError('');
      try {
        if (scopeType === 'chat') {
          await finalizeChatPdf(token, scopeId);
          const conversation = await getChatConversation(token, scopeId);
          const key = keyForConversation(conversation.id, idToKeyRef.current, threadsRef.current);
          applyLoadedConversation(key, conversation);
        } else {
          const fresh = await finalizeAgentRunPdf(token, scopeId);
          const key = activeChatKeyRef.current;
          if (key !== null) {
            updateThread(key, (thread) => ({
              ...thread,
              messages: replaceMessage(thread.messages, scopeId, (message) => ({
                ...message,
                generatedDocuments: [fresh],
              })),
            }));
          }
        }
      } catch (failure) {
        reportAppError(formatAppError(failure));
      } finally {
        inputsRef.current.setBusy(false);
      }
    },
    [activeChatKeyRef, applyLoadedConversation, reportAppError, updateThread],
  );

  const downloadGeneratedPdfDraft = useCallback(
    async (draft: GeneratedPdfDraft) => {
      const token = tokenRef.current;
      if (!token) {
        inputsRef.current.requireLogin(PDF_TEXTS.loginToDownload);
        return;
      }
      const current = readPdfDraft(draft).currentPdf;
      if (!current) return;
      if (current.downloadUrl === null) {
        reportAppError(PDF_TEXTS.noDownload);
        return;
      }
      inputsRef.current.setAppError('');
      try {
        await downloadAuthenticatedFile(token, current.downloadUrl, current.filename);
      } catch (failure) {
        reportAppError(formatAppError(failure));
      }
    },
    [reportAppError],
  );

  const refreshChatConversations = useCallback(
    async (token: string | null = tokenRef.current) => {
      if (!token) return;
      setLoadingHistory(true);
      try {
        const answer = await listChatConversations(token);
        const list = Array.isArray(answer?.conversations)
          ? (answer.conversations as ChatConversationSummary[])
          : [];
        commitConversations(list);
      } catch (failure) {
        reportAppError(formatAppError(failure));
      } finally {
        setLoadingHistory(false);
      }
    },
    [commitConversations, reportAppError],
  );

  const startNewChat = useCallback(() => {
    const key = newLocalChatKey();
    setDraftKey(key);
    const inputsNow = inputsRef.current;
    inputsNow.updateStoredDocumentReader?.(key, CLOSED_READER_STATE);
    activate(key);
    if (!threadsRef.current[key]) {
      commitThreads({
        ...threadsRef.current,
        [key]: emptyThread(key, inputsNow.activeChatProjectTargetRef.current),
      });
    }
    inputsNow.setAppError('');
    inputsNow.setBusy(false);
    inputsNow.navigateHome('/');
  }, [activate, commitThreads, setDraftKey]);

  const setComposerDraft = useCallback(
    (key: string, text: string) => {
      if (activeChatKeyRef.current === null) activate(key);
      ensureThread(key);
      updateThread(key, (t) => (t.draft === text ? t : { ...t, draft: text }));
    },
    [activate, activeChatKeyRef, ensureThread, updateThread],
  );

  const readComposerDraft = useCallback((key: string) => threadsRef.current[key]?.draft, []);

  const setComposerAttachments = useCallback(
    (key: string, value: Updater<ComposerAttachment[]>) => {
      if (activeChatKeyRef.current === null) activate(key);
      ensureThread(key);
      updateThread(key, (t) => ({
        ...t,
        attachments: typeof value === 'function' ? value(t.attachments) : value,
      }));
    },
    [activate, activeChatKeyRef, ensureThread, updateThread],
  );

  const threadOfConversation = (conversationId: string): ChatThread | undefined => {
    const key = keyForConversation(conversationId, idToKeyRef.current, threadsRef.current);
    return threadsRef.current[key];
  };

  const handleMoveChatConversation = useCallback(
    async (conversationId: string, projectId: string | null) => {
      const token = tokenRef.current;
      if (!token) throw new Error(CONTROLLER_TEXTS.loginToMove);
      const target = projectId ?? 'unfiled';
      const move = (moveCountersRef.current.get(conversationId) ?? 0) + 1;
      moveCountersRef.current.set(conversationId, move);
      const entryBefore = conversationsRef.current.find((c) => c.id === conversationId);
      const thread = threadOfConversation(conversationId);
      const targetBefore = thread?.projectTarget ?? null;
      const isActive = () => {
        const key = activeChatKeyRef.current;
        return key !== null && threadsRef.current[key]?.conversationId === conversationId;
      };
      if (entryBefore) {
        upsertSummary({ ...entryBefore, project_id: projectId, updated_at: new Date().toISOString() }, null);
      }
      if (thread) updateThread(thread.key, (t) => ({ ...t, projectTarget: target }));
      if (isActive()) selectProject(target);
      try {
        const conversation = await moveChatConversation(token, conversationId, projectId);
        if (moveCountersRef.current.get(conversationId) !== move) return;
        const moved = conversation.project_id ?? 'unfiled';
        upsertSummary(summaryOf(conversation), null);
        const now = threadOfConversation(conversationId);
        if (now) updateThread(now.key, (t) => ({ ...t, projectTarget: moved }));
        if (isActive()) selectProject(moved);
      } catch (failure) {
        if (moveCountersRef.current.get(conversationId) !== move) return;
        if (entryBefore) {
          commitConversations(
            sortNewestFirst([
              entryBefore,
              ...conversationsRef.current.filter((c) => c.id !== conversationId),
            ]),
          );
        }
        const now = threadOfConversation(conversationId);
        if (now) updateThread(now.key, (t) => ({ ...t, projectTarget: targetBefore }));
        if (isActive()) selectProject(entryBefore?.project_id ?? targetBefore ?? 'unfiled');
        reportAppError(formatAppError(failure));
      }
    },
    [activeChatKeyRef, commitConversations, reportAppError, selectProject, updateThread, upsertSummary],
  );

  const handleRenameChatConversation = useCallback(
    async (conversationId: string, title: string) => {
      const token = tokenRef.current;
      if (!token) throw new Error(CONTROLLER_TEXTS.loginToRename);
      const { setBusy, setAppError } = inputsRef.current;
      setBusy(true);
      setAppError('');
      try {
        const conversation = await renameChatConversation(token, conversationId, title);
        upsertSummary(summaryOf(conversation), null);
      } finally {
        setBusy(false);
      }
    },
    [upsertSummary],
  );

  const removeThread = useCallback(
    (key: string, conversationId: string | null) => {
      const next = { ...threadsRef.current };
      delete next[key];
      commitThreads(next);
      if (conversationId !== null && ownEntry(idToKeyRef.current, conversationId) !== undefined) {
        const map = { ...idToKeyRef.current };
        delete map[conversationId];
        commitIdToKey(map);
      }
      inputsRef.current.deleteStoredDocumentReader?.(key);
    },
    [commitIdToKey, commitThreads],
  );

  const startChatAfterDelete = useCallback(
    (projectTarget: ChatProjectTarget) => {
      const key = newLocalChatKey();
      setDraftKey(key);
      inputsRef.current.updateStoredDocumentReader?.(key, CLOSED_READER_STATE);
      activate(key);
      commitThreads({ ...threadsRef.current, [key]: emptyThread(key, projectTarget) });
      selectProject(projectTarget);
      inputsRef.current.navigateHome('/');
    },
    [activate, commitThreads, selectProject, setDraftKey],
  );

  const handleDeleteChatConversation = useCallback(
    async (idOrKey: string) => {
      if (isLocalChatKey(idOrKey) && threadsRef.current[idOrKey]) {
        const wasActive = activeChatKeyRef.current === idOrKey;
        dropGeneration(idOrKey);
        removeThread(idOrKey, null);
        commitConversations(conversationsRef.current.filter((c) => c.id !== idOrKey));
        if (wasActive) startNewChat();
        return;
      }
      const token = tokenRef.current;
      if (!token) throw new Error(CONTROLLER_TEXTS.loginToDelete);
      const conversationId = idOrKey;
      const key = keyForConversation(conversationId, idToKeyRef.current, threadsRef.current);
      dropGeneration(key);
      // A turn stopped for a delete that then fails must not look as if it still ran.
      updateThread(key, (t) =>
        t.status === 'streaming' ? { ...t, status: 'cancelled', activeTurnId: null, generationId: null } : t,
      );
      const { setBusy, setAppError } = inputsRef.current;
      setBusy(true);
      setAppError('');
      try {
        await deleteChatConversation(token, conversationId);
        const entry = conversationsRef.current.find((c) => c.id === conversationId);
        const wasActive = activeChatKeyRef.current === key;
        commitConversations(conversationsRef.current.filter((c) => c.id !== conversationId));
        removeThread(key, conversationId);
        if (wasActive) {
          const projectTarget = entry?.project_id ?? inputsRef.current.activeChatProjectTargetRef.current;
          startChatAfterDelete(projectTarget ?? null);
        }
      } finally {
        setBusy(false);
      }
    },
    [
      activeChatKeyRef,
      commitConversations,
      dropGeneration,
      removeThread,
      startChatAfterDelete,
      startNewChat,
      updateThread,
    ],
  );

  const handleProjectDeleted = useCallback(
    (projectId: string) => {
      commitConversations(
        conversationsRef.current.map((c) => (c.project_id === projectId ? { ...c, project_id: null } : c)),
      );
      const changed = Object.values(threadsRef.current).filter((t) => t.projectTarget === projectId);
      if (changed.length === 0) return;
      const next = { ...threadsRef.current };
      for (const thread of changed) next[thread.key] = { ...thread, projectTarget: 'unfiled' };
      commitThreads(next);
    },
    [commitConversations, commitThreads],
  );

  const abortAllChatGenerations = useCallback(() => {
    for (const generation of generationsRef.current.values()) {
      generation.deleted = true;
      cancelPaint(generation);
      generation.abortController.abort();
    }
    generationsRef.current.clear();
    for (const [controller, timer] of stoppingRef.current) {
      if (timer !== null) clearTimeout(timer);
      controller.abort();
    }
    stoppingRef.current.clear();
    setChatConnectionStatus(null);
  }, []);

  const resetChatThreads = useCallback(() => {
    activeChatKeyRef.current = null;
    setActiveKeyState(null);
    commitThreads({});
    commitIdToKey({});
    commitConversations([]);
    setChatConnectionStatus(null);
  }, [activeChatKeyRef, commitConversations, commitIdToKey, commitThreads]);

  const setChatScrollBehavior = useCallback((value: ChatScrollBehavior) => {
    setScrollBehaviorState(value);
    storeChatScrollBehavior(value);
  }, []);

  // A page that goes away takes its turns with it.
  useEffect(() => abortAllChatGenerations, [abortAllChatGenerations]);

  const visibleChatConversations = useMemo(() => {
    const ids = new Set(chatConversations.map((c) => c.id));
    const placeholders: ChatConversationSummary[] = [];
    for (const thread of Object.values(threads)) {
      if (thread.conversationId !== null || ids.has(thread.key)) continue;
      const first = firstUserPrompt(thread.messages);
      if (!first) continue;
      placeholders.push(
        placeholderSummary(thread.key, thread.projectTarget, first.text, first.atMs ?? Date.now()),
      );
    }
    return placeholders.length === 0
      ? chatConversations
      : sortNewestFirst([...placeholders, ...chatConversations]);
  }, [threads, chatConversations]);

  const conversationSidebarStatuses = useMemo(() => {
    const statuses: Record<string, 'streaming' | 'done-unread' | 'error'> = {};
    for (const thread of Object.values(threads)) {
      if (thread.status === 'streaming' || thread.status === 'done-unread' || thread.status === 'error') {
        statuses[thread.key] = thread.status;
      }
    }
    return statuses;
  }, [threads]);

  const regenerateGeneratedPdfDraft = useCallback(
    async (draft: GeneratedPdfDraft) => {
      if (readPdfDraft(draft).scopeType !== 'chat') return;
      await submitChat({ prompt: PDF_TEXTS.regeneratePrompt, attachments: [] });
    },
    [submitChat],
  );

  const activeThread = activeKey === null ? undefined : threads[activeKey];
  const messages = activeThread?.messages ?? NO_MESSAGES;

  return {
    activeChatKey: activeKey,
    chatThreads: threads,
    conversationIdToKey,
    chatConversations,
    visibleChatConversations,
    conversationSidebarStatuses,
    activeSidebarConversationId: activeThread?.conversationId ?? activeKey,
    isLoadingChatHistory,
    chatConnectionStatus,
    chatScrollBehavior,
    setChatScrollBehavior,
    messages,
    hasMessages: messages.length > 0,
    chatConversationId: activeThread?.conversationId ?? null,
    composerResetKey: activeThread?.composerResetEpoch ?? 0,
    composerChatKey: activeKey ?? draftKey,
    composerDraft: activeThread?.draft ?? '',
    composerAttachments: activeThread?.attachments ?? NO_ATTACHMENTS,
    activeChatBusy: activeThread?.status === 'streaming',
    activeChatError: activeThread?.error ?? '',
    submitChat,
    stopChatGeneration,
    openChatConversation,
    refreshChatConversations,
    startNewChat,
    resetHome: startNewChat,
    setComposerDraft,
    readComposerDraft,
    setComposerAttachments,
    finalizeGeneratedPdfDraft,
    regenerateGeneratedPdfDraft,
    downloadGeneratedPdfDraft,
    handleMoveChatConversation,
    handleRenameChatConversation,
    handleDeleteChatConversation,
    handleProjectDeleted,
    abortAllChatGenerations,
    resetChatThreads,
  };
}

const NO_MESSAGES: ChatViewMessage[] = [];
const NO_ATTACHMENTS: ComposerAttachment[] = [];

export type ChatController = ReturnType<typeof useChatController>;
