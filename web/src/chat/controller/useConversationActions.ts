// The sidebar's operations on a conversation: move, rename, delete, and its
// project going away. Each shows its change at once and puts it right on failure.
import { useCallback, useRef, type MutableRefObject } from 'react';
import { formatAppError } from '../../platform';
import { deleteChatConversation, moveChatConversation, renameChatConversation } from '../commands';
import type { ChatConversationSummary, ChatProjectTarget } from '../sidebar/types';
import { ownEntry } from '../ownEntry';
import { isLocalChatKey, keyForConversation, type ChatThreads } from './chatThreads';
import { sortNewestFirst, summaryOf } from './conversationList';
import { CONTROLLER_TEXTS } from './controllerTexts';
import type { ChatThreadsEvent } from './threadsReducer';
import type { TurnRunner } from './turnRunner';

export interface ConversationActionInputs {
  tokenRef: MutableRefObject<string | null>;
  activeChatKeyRef: MutableRefObject<string | null>;
  activeChatProjectTargetRef: MutableRefObject<ChatProjectTarget>;
  threadsRef: MutableRefObject<ChatThreads>;
  idToKeyRef: MutableRefObject<Record<string, string>>;
  conversationsRef: MutableRefObject<ChatConversationSummary[]>;
  runner: TurnRunner;
  dispatch: (event: ChatThreadsEvent) => void;
  commitIdToKey: (next: Record<string, string>) => void;
  commitConversations: (next: ChatConversationSummary[]) => void;
  upsertSummary: (summary: ChatConversationSummary, chatKey: string | null) => void;
  selectProject: (target: ChatProjectTarget) => void;
  setBusy: (busy: boolean) => void;
  setAppError: (text: string) => void;
  reportAppError: (text: string) => void;
  navigateHome: (path: string) => void;
  startNewChat: () => void;
  openNewChat: (projectTarget: ChatProjectTarget) => void;
  onConversationRemoved?: (key: string) => void;
}

export function useConversationActions(inputs: ConversationActionInputs) {
  const inputsRef = useRef(inputs);
  inputsRef.current = inputs;
  const moveCountersRef = useRef(new Map<string, number>());

  const handleMoveChatConversation = useCallback(async (conversationId: string, projectId: string | null) => {
    const { tokenRef, activeChatKeyRef, threadsRef, idToKeyRef, conversationsRef } = inputsRef.current;
    const token = tokenRef.current;
    if (!token) throw new Error(CONTROLLER_TEXTS.loginToMove);
    const target = projectId ?? 'unfiled';
    const move = (moveCountersRef.current.get(conversationId) ?? 0) + 1;
    moveCountersRef.current.set(conversationId, move);
    const entryBefore = conversationsRef.current.find((c) => c.id === conversationId);
    const keyOf = () => keyForConversation(conversationId, idToKeyRef.current, threadsRef.current);
    const targetBefore = threadsRef.current[keyOf()]?.projectTarget ?? null;
    const isActive = () => {
      const key = activeChatKeyRef.current;
      return key !== null && threadsRef.current[key]?.conversationId === conversationId;
    };
    const showProject = (projectTarget: ChatProjectTarget, selected: ChatProjectTarget) => {
      inputsRef.current.dispatch({ type: 'projectChanged', key: keyOf(), projectTarget });
      if (isActive()) inputsRef.current.selectProject(selected);
    };
    if (entryBefore) {
      inputsRef.current.upsertSummary(
        { ...entryBefore, project_id: projectId, updated_at: new Date().toISOString() },
        null,
      );
    }
    showProject(target, target);
    try {
      const conversation = await moveChatConversation(token, conversationId, projectId);
      if (moveCountersRef.current.get(conversationId) !== move) return;
      const moved = conversation.project_id ?? 'unfiled';
      inputsRef.current.upsertSummary(summaryOf(conversation), null);
      showProject(moved, moved);
    } catch (failure) {
      if (moveCountersRef.current.get(conversationId) !== move) return;
      if (entryBefore) {
        inputsRef.current.commitConversations(
          sortNewestFirst([entryBefore, ...conversationsRef.current.filter((c) => c.id !== conversationId)]),
        );
      }
      showProject(targetBefore, entryBefore?.project_id ?? targetBefore ?? 'unfiled');
      inputsRef.current.reportAppError(formatAppError(failure));
    }
  }, []);

  const handleRenameChatConversation = useCallback(async (conversationId: string, title: string) => {
    const token = inputsRef.current.tokenRef.current;
    if (!token) throw new Error(CONTROLLER_TEXTS.loginToRename);
    const { setBusy, setAppError } = inputsRef.current;
    setBusy(true);
    setAppError('');
    try {
      const conversation = await renameChatConversation(token, conversationId, title);
      inputsRef.current.upsertSummary(summaryOf(conversation), null);
    } finally {
      setBusy(false);
    }
  }, []);

  const removeThread = useCallback((key: string, conversationId: string | null) => {
    const { dispatch, idToKeyRef, commitIdToKey } = inputsRef.current;
    dispatch({ type: 'removed', key });
    if (conversationId !== null && ownEntry(idToKeyRef.current, conversationId) !== undefined) {
      const map = { ...idToKeyRef.current };
      delete map[conversationId];
      commitIdToKey(map);
    }
    inputsRef.current.onConversationRemoved?.(key);
  }, []);

  const handleDeleteChatConversation = useCallback(
    async (idOrKey: string) => {
      const { activeChatKeyRef, threadsRef, idToKeyRef, conversationsRef, runner } = inputsRef.current;
      if (isLocalChatKey(idOrKey) && threadsRef.current[idOrKey]) {
        const wasActive = activeChatKeyRef.current === idOrKey;
        runner.drop(idOrKey);
        removeThread(idOrKey, null);
        inputsRef.current.commitConversations(conversationsRef.current.filter((c) => c.id !== idOrKey));
        if (wasActive) inputsRef.current.startNewChat();
        return;
      }
      const token = inputsRef.current.tokenRef.current;
      if (!token) throw new Error(CONTROLLER_TEXTS.loginToDelete);
      const conversationId = idOrKey;
      const key = keyForConversation(conversationId, idToKeyRef.current, threadsRef.current);
      runner.drop(key);
      inputsRef.current.dispatch({ type: 'turnDropped', key });
      const { setBusy, setAppError } = inputsRef.current;
      setBusy(true);
      setAppError('');
      try {
        await deleteChatConversation(token, conversationId);
        const entry = conversationsRef.current.find((c) => c.id === conversationId);
        const wasActive = activeChatKeyRef.current === key;
        inputsRef.current.commitConversations(
          conversationsRef.current.filter((c) => c.id !== conversationId),
        );
        removeThread(key, conversationId);
        if (wasActive) {
          const now = inputsRef.current;
          const projectTarget = entry?.project_id ?? now.activeChatProjectTargetRef.current ?? null;
          now.openNewChat(projectTarget);
          now.selectProject(projectTarget);
          now.navigateHome('/');
        }
      } finally {
        setBusy(false);
      }
    },
    [removeThread],
  );

  const handleProjectDeleted = useCallback((projectId: string) => {
    const { conversationsRef, commitConversations, dispatch } = inputsRef.current;
    commitConversations(
      conversationsRef.current.map((c) => (c.project_id === projectId ? { ...c, project_id: null } : c)),
    );
    dispatch({ type: 'projectDeleted', projectId });
  }, []);

  return {
    handleMoveChatConversation,
    handleRenameChatConversation,
    handleDeleteChatConversation,
    handleProjectDeleted,
  };
}
