// The chat screen's state: one thread per chat, each able to stream a turn
// while another is shown; sending, steering, stopping, history and the list.
// The thread changes are reduceChatThreads; the running turns are the runner's.
import { flushSync } from 'react-dom';
import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from 'react';
import { formatAppError } from '../../platform';
import { getChatConversation, listChatConversations } from '../commands';
import {
  readChatScrollBehavior,
  storeChatScrollBehavior,
  type ChatScrollBehavior,
} from '../chatScrollBehavior';
import type { ChatConversationSummary, ChatProjectTarget } from '../sidebar/types';
import { formatAssistantFailure } from '../messages/assistantFailure';
import { sceneOfConversation, sceneOfText, toChatViewMessages } from '../messages/viewMessages';
import type { ChatActivity } from '../stream/reducer';
import type { StreamConnectionStatus } from '../stream/sockets';
import type { ChatAttachmentRef, ChatConversation, ChatViewMessage } from '../types';
import type { ComposerAttachment } from '../view/composerAttachments';
import {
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
  sidebarStatuses,
  upsertConversationSummary,
  withPlaceholders,
} from './conversationList';
import { CONTROLLER_TEXTS } from './controllerTexts';
import { createLiveThreads } from './liveThreads';
import { reduceChatThreads, type ChatThreadsEvent } from './threadsReducer';
import { createTurnRunner, type CommitMode, type TurnRunner } from './turnRunner';
import { useConversationActions } from './useConversationActions';
import { usePdfDraftActions } from './usePdfDraftActions';
import { ownEntry } from '../ownEntry';

export { CONTROLLER_TEXTS } from './controllerTexts';
export { STOP_ABORT_DELAY_MS, STREAM_PAINT_INTERVAL_MS } from './turnRunner';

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
  /** Another chat is shown; told before anything of it is drawn. */
  onActiveChatChange?: (key: string) => void;
  /** A chat and its thread are gone for good. */
  onConversationRemoved?: (key: string) => void;
  onActivity?: (activity: ChatActivity, conversationId: string | null) => void;
}

export interface SubmitChatInput {
  prompt: string;
  attachments: ChatAttachmentRef[];
}

export function useChatController(inputs: ChatControllerInputs) {
  const { accessToken, activeChatKeyRef } = inputs;
  // The layout hands new callbacks on every drawing; reading them here keeps ours stable.
  const inputsRef = useRef(inputs);
  inputsRef.current = inputs;
  const tokenRef = useRef(accessToken);
  tokenRef.current = accessToken;

  // The threads as they are now, in a mirror that stream callbacks and operations read
  // and in the live store the message list draws from, and as the window last settled
  // them. A streamed paint of an answer never settles: only the list draws it.
  const [threads, setThreadsState] = useState<ChatThreads>({});
  const threadsRef = useRef<ChatThreads>({});
  const [liveThreads] = useState(createLiveThreads);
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
  const historyLoadsRef = useRef(0);

  const dispatch = useCallback(
    (event: ChatThreadsEvent, mode: CommitMode = 'normal') => {
      const next = reduceChatThreads(threadsRef.current, event);
      if (next === threadsRef.current) return;
      threadsRef.current = next;
      liveThreads.set(next);
      if (event.type === 'answerChanged') return;
      if (mode === 'sync') flushSync(() => setThreadsState(next));
      else setThreadsState(next);
    },
    [liveThreads],
  );

  const commitIdToKey = useCallback((next: Record<string, string>) => {
    idToKeyRef.current = next;
    setConversationIdToKeyState(next);
  }, []);

  /** Records the chat's key for its conversation. */
  const recordKey = useCallback(
    (conversationId: string, key: string) => {
      if (ownEntry(idToKeyRef.current, conversationId) !== key) {
        commitIdToKey({ ...idToKeyRef.current, [conversationId]: key });
      }
    },
    [commitIdToKey],
  );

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
        dispatch({ type: 'errorShown', key, error: null });
      }
    },
    [activeChatKeyRef, dispatch],
  );

  const activate = useCallback(
    (key: string) => {
      inputsRef.current.onActiveChatChange?.(key);
      activeChatKeyRef.current = key;
      setActiveKeyState(key);
    },
    [activeChatKeyRef],
  );

  /** The chat's thread, made empty in the selected project when it has none yet. */
  const ensureThread = useCallback(
    (key: string): ChatThread => {
      dispatch({ type: 'ensure', key, projectTarget: inputsRef.current.activeChatProjectTargetRef.current });
      return threadsRef.current[key] as ChatThread;
    },
    [dispatch],
  );

  const selectProject = useCallback((target: ChatProjectTarget) => {
    inputsRef.current.activeChatProjectTargetRef.current = target;
    inputsRef.current.selectChatProjectTarget(target);
  }, []);

  /** The list entry of a conversation, dropping a placeholder kept under the chat's key. */
  const upsertSummary = useCallback(
    (summary: ChatConversationSummary, chatKey: string | null) => {
      commitConversations(
        upsertConversationSummary(conversationsRef.current, summary, chatKey === null ? [] : [chatKey]),
      );
    },
    [commitConversations],
  );

  // The runner outlives every drawing; it reaches the hook through this ref.
  const runnerRef = useRef<TurnRunner | null>(null);

  /** Binds a thread to its conversation, moving it to the key the conversation already has. */
  const bindThread = useCallback(
    (key: string, conversationId: string): string => {
      const target = ownEntry(idToKeyRef.current, conversationId) ?? key;
      if (threadsRef.current[key]) {
        dispatch({ type: 'bound', key, target, conversationId });
        if (target !== key) {
          runnerRef.current?.rekey(key, target);
          if (activeChatKeyRef.current === key) activate(target);
        }
      }
      recordKey(conversationId, target);
      return target;
    },
    [activate, activeChatKeyRef, dispatch, recordKey],
  );

  /** The conversation's new title and project, while its turn still runs or at its end. */
  const applyConversation = useCallback(
    (key: string, conversation: ChatConversation) => {
      const bound = bindThread(key, conversation.id);
      const projectTarget = conversation.project_id ?? 'unfiled';
      return { bound, projectTarget, active: activeChatKeyRef.current === bound };
    },
    [activeChatKeyRef, bindThread],
  );

  // The runner is made once; it calls this drawing's callbacks.
  const wiringRef = useRef({ bindThread, applyConversation });
  wiringRef.current = { bindThread, applyConversation };
  if (runnerRef.current === null) {
    runnerRef.current = createTurnRunner({
      threads: () => threadsRef.current,
      dispatch: (event, mode) => dispatch(event, mode),
      setConnectionStatus: (status) => setChatConnectionStatus(status),
      selectedProject: () => inputsRef.current.activeChatProjectTargetRef.current,
      activity: (activity: ChatActivity, conversationId: string | null) =>
        inputsRef.current.onActivity?.(activity, conversationId),
      acknowledged: (turnKey, conversationId, prompt) => {
        const key = wiringRef.current.bindThread(turnKey, conversationId);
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
        return key;
      },
      titled: (turnKey, conversation) => {
        const { bound, projectTarget, active } = wiringRef.current.applyConversation(turnKey, conversation);
        dispatch({ type: 'projectChanged', key: bound, projectTarget });
        if (active) selectProject(projectTarget);
        upsertSummary(summaryOf(conversation), bound);
      },
      final: (turnKey, conversation, scene) => {
        const { bound, projectTarget, active } = wiringRef.current.applyConversation(turnKey, conversation);
        const messages = toChatViewMessages(conversation, scene);
        dispatch({ type: 'turnFinal', key: bound, active, projectTarget, messages });
        if (active) selectProject(projectTarget);
        upsertSummary(summaryOf(conversation), bound);
      },
    });
  }
  const runner = runnerRef.current;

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
      const question: ChatViewMessage = { id: `local-${now}`, role: 'user', text: prompt, attachments };
      const running = runner.get(key);

      if (thread.status === 'streaming') {
        if (thread.conversationId && running?.serverTurnId) {
          const controls = running.controls;
          if (!controls) {
            dispatch({ type: 'errorShown', key, error: CONTROLLER_TEXTS.stillConnecting });
            return false;
          }
          dispatch({ type: 'steered', key, question }, 'sync');
          inputsRef.current.setAppError('');
          controls.steerTurn(prompt, attachments).catch((failure: unknown) => {
            dispatch({ type: 'errorShown', key: running.key, error: formatAssistantFailure(failure) });
          });
          return true;
        }
        dispatch({ type: 'errorShown', key, error: CONTROLLER_TEXTS.stillStarting });
        return false;
      }

      const turn = runner.start(key, now, sceneOfText(prompt), thread.conversationId);
      const placeholder: ChatViewMessage = {
        id: turn.clientTurnId,
        role: 'assistant',
        scene: turn.answer.scene,
        state: 'searching',
        text: CONTROLLER_TEXTS.searching,
      };
      dispatch({ type: 'turnStarted', key, question, placeholder, generationId: turn.generationId }, 'sync');
      inputsRef.current.setAppError('');
      runner.run(turn, { token, prompt, attachments });
      return true;
    },
    [activate, activeChatKeyRef, dispatch, ensureThread, runner],
  );

  const stopChatGeneration = useCallback(() => {
    const key = activeChatKeyRef.current;
    if (key === null) return;
    if (runner.stop(key)) inputsRef.current.setAppError('');
  }, [activeChatKeyRef, runner]);

  const applyLoadedConversation = useCallback(
    (key: string, conversation: ChatConversation) => {
      upsertSummary(summaryOf(conversation), null);
      recordKey(conversation.id, key);
      const projectTarget = conversation.project_id ?? 'unfiled';
      dispatch({
        type: 'conversationLoaded',
        key,
        conversationId: conversation.id,
        projectTarget,
        messages: toChatViewMessages(conversation, sceneOfConversation(conversation)),
      });
      activate(key);
      selectProject(projectTarget);
    },
    [activate, dispatch, recordKey, selectProject, upsertSummary],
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
        recordKey(conversationId, key);
        const entry = conversationsRef.current.find((c) => c.id === conversationId);
        const projectTarget = existing.projectTarget ?? entry?.project_id ?? 'unfiled';
        dispatch({ type: 'opened', key, projectTarget });
        activate(key);
        selectProject(projectTarget);
        inputsNow.navigateHome('/');
        if (existing.status === 'streaming' || runner.has(key)) return;
      }
      const turnAtStart = runner.startedCount(key);
      historyLoadsRef.current += 1;
      const load = historyLoadsRef.current;
      try {
        const conversation = await getChatConversation(token, conversationId);
        if (load !== historyLoadsRef.current || runner.has(key) || runner.startedCount(key) !== turnAtStart)
          return;
        const hadThread = threadsRef.current[key] !== undefined;
        applyLoadedConversation(key, conversation);
        if (!hadThread) inputsRef.current.navigateHome('/');
      } catch (failure) {
        if (load === historyLoadsRef.current) reportAppError(formatAppError(failure));
      }
    },
    [activate, applyLoadedConversation, dispatch, recordKey, reportAppError, runner, selectProject],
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

  /** A new empty chat under a fresh key, shown on the home screen. */
  const openNewChat = useCallback(
    (projectTarget: ChatProjectTarget) => {
      const key = newLocalChatKey();
      setDraftKey(key);
      activate(key);
      dispatch({ type: 'started', key, projectTarget });
    },
    [activate, dispatch, setDraftKey],
  );

  const startNewChat = useCallback(() => {
    openNewChat(inputsRef.current.activeChatProjectTargetRef.current);
    const inputsNow = inputsRef.current;
    inputsNow.setAppError('');
    inputsNow.setBusy(false);
    inputsNow.navigateHome('/');
  }, [openNewChat]);

  const setComposerDraft = useCallback(
    (key: string, text: string) => {
      if (activeChatKeyRef.current === null) activate(key);
      ensureThread(key);
      dispatch({ type: 'draftChanged', key, draft: text });
    },
    [activate, activeChatKeyRef, dispatch, ensureThread],
  );

  const readComposerDraft = useCallback((key: string) => threadsRef.current[key]?.draft, []);

  const setComposerAttachments = useCallback(
    (key: string, value: Updater<ComposerAttachment[]>) => {
      if (activeChatKeyRef.current === null) activate(key);
      const thread = ensureThread(key);
      const attachments = typeof value === 'function' ? value(thread.attachments) : value;
      dispatch({ type: 'attachmentsChanged', key, attachments });
    },
    [activate, activeChatKeyRef, dispatch, ensureThread],
  );

  const conversationActions = useConversationActions({
    tokenRef,
    activeChatKeyRef,
    activeChatProjectTargetRef: inputs.activeChatProjectTargetRef,
    threadsRef,
    idToKeyRef,
    conversationsRef,
    runner,
    dispatch,
    commitIdToKey,
    commitConversations,
    upsertSummary,
    selectProject,
    setBusy: inputs.setBusy,
    setAppError: inputs.setAppError,
    reportAppError,
    navigateHome: inputs.navigateHome,
    startNewChat,
    openNewChat,
    onConversationRemoved: inputs.onConversationRemoved,
  });

  const abortAllChatGenerations = useCallback(() => runner.abortAll(), [runner]);

  const resetChatThreads = useCallback(() => {
    activeChatKeyRef.current = null;
    setActiveKeyState(null);
    dispatch({ type: 'reset' });
    commitIdToKey({});
    commitConversations([]);
    setChatConnectionStatus(null);
  }, [activeChatKeyRef, commitConversations, commitIdToKey, dispatch]);

  const setChatScrollBehavior = useCallback((value: ChatScrollBehavior) => {
    setScrollBehaviorState(value);
    storeChatScrollBehavior(value);
  }, []);

  // A page that goes away takes its turns with it.
  useEffect(() => abortAllChatGenerations, [abortAllChatGenerations]);

  const visibleChatConversations = useMemo(
    () => withPlaceholders(chatConversations, threads),
    [threads, chatConversations],
  );
  const conversationSidebarStatuses = useMemo(() => sidebarStatuses(threads), [threads]);

  const pdfActions = usePdfDraftActions({
    tokenRef,
    activeChatKeyRef,
    requireLogin: inputs.requireLogin,
    setBusy: inputs.setBusy,
    setAppError: inputs.setAppError,
    reportAppError,
    keyOf: (conversationId) => keyForConversation(conversationId, idToKeyRef.current, threadsRef.current),
    applyLoadedConversation,
    dispatch,
    submitPrompt: (prompt) => submitChat({ prompt, attachments: [] }),
  });

  const activeThread = activeKey === null ? undefined : threads[activeKey];
  const messages = activeThread?.messages ?? NO_MESSAGES;

  return {
    activeChatKey: activeKey,
    /** The threads as last settled; a streaming answer as it grows is in liveThreads. */
    chatThreads: threads,
    liveThreads,
    conversationIdToKey,
    chatConversations,
    visibleChatConversations,
    conversationSidebarStatuses,
    activeSidebarConversationId: activeThread?.conversationId ?? activeKey,
    isLoadingChatHistory,
    chatConnectionStatus,
    chatScrollBehavior,
    setChatScrollBehavior,
    /** The active chat's messages as last settled; useLiveMessages follows them as they stream. */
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
    ...pdfActions,
    ...conversationActions,
    abortAllChatGenerations,
    resetChatThreads,
  };
}

const NO_MESSAGES: ChatViewMessage[] = [];
const NO_ATTACHMENTS: ComposerAttachment[] = [];

export type ChatController = ReturnType<typeof useChatController>;
