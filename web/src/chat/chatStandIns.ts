// What the window holds of the chat subsystem until its own controllers land:
// the sidebar's project and conversation lists and a closed e-mail composer.
// Each keeps the shape the window calls, so the real ones replace it whole.
import { useCallback, useRef, useState } from 'react';
import {
  readChatScrollBehavior,
  storeChatScrollBehavior,
  type ChatScrollBehavior,
} from './chatScrollBehavior';
import { formatAppError } from '../auth';
import { deleteChatProject, listChatConversations, listChatProjects } from './commands';

export const DELETE_PROJECT_NEEDS_SIGN_IN = 'Log in before deleting a project.';

export interface ChatProject {
  id: string;
  name: string;
  [key: string]: unknown;
}

export interface ChatConversationSummary {
  id: string;
  title: string;
  project_id?: string | null;
  updated_at?: string;
  [key: string]: unknown;
}

/** "unfiled", a project id, or none. */
export type ChatProjectTarget = string | null;

interface ErrorSink {
  setBusy: (busy: boolean) => void;
  setAppError: (text: string) => void;
}

export function useChatProjects({
  accessToken,
  setBusy,
  setAppError,
}: ErrorSink & { accessToken: string | null }) {
  const [chatProjects, setChatProjects] = useState<ChatProject[]>([]);
  const [activeChatProjectTarget, selectChatProjectTarget] = useState<ChatProjectTarget>(null);
  // A reset drops answers of loads started before it.
  const generation = useRef(0);

  const refreshChatProjects = useCallback(
    async (token: string | null) => {
      if (!token) return;
      const mine = generation.current;
      try {
        const list = await listChatProjects(token);
        if (mine === generation.current) setChatProjects(Array.isArray(list) ? (list as ChatProject[]) : []);
      } catch (error) {
        if (mine === generation.current) setAppError(formatAppError(error));
      }
    },
    [setAppError],
  );

  const resetChatProjects = useCallback(() => {
    generation.current += 1;
    setChatProjects([]);
    selectChatProjectTarget(null);
  }, []);

  const deleteChatProjectOnly = useCallback(
    async (projectId: string) => {
      if (!accessToken) throw new Error(DELETE_PROJECT_NEEDS_SIGN_IN);
      setBusy(true);
      setAppError('');
      try {
        await deleteChatProject(accessToken, projectId);
        setChatProjects((list) => list.filter((p) => p.id !== projectId));
        selectChatProjectTarget((target) => (target === projectId ? 'unfiled' : target));
      } finally {
        setBusy(false);
      }
    },
    [accessToken, setBusy, setAppError],
  );

  const activeChatProjectName =
    activeChatProjectTarget === null || activeChatProjectTarget === 'unfiled'
      ? null
      : (chatProjects.find((p) => p.id === activeChatProjectTarget)?.name ?? null);

  return {
    chatProjects,
    activeChatProjectTarget,
    selectChatProjectTarget,
    activeChatProjectName,
    refreshChatProjects,
    resetChatProjects,
    deleteChatProjectOnly,
  };
}

export function useChatController({ setAppError }: Pick<ErrorSink, 'setAppError'>) {
  const [conversations, setConversations] = useState<ChatConversationSummary[]>([]);
  const [chatScrollBehavior, setChatScrollBehaviorState] =
    useState<ChatScrollBehavior>(readChatScrollBehavior);
  const generation = useRef(0);

  const refreshChatConversations = useCallback(
    async (token: string | null) => {
      if (!token) return;
      const mine = generation.current;
      try {
        const answer = await listChatConversations(token);
        const list = Array.isArray(answer?.conversations) ? answer.conversations : [];
        if (mine === generation.current) setConversations(list as ChatConversationSummary[]);
      } catch (error) {
        if (mine === generation.current) setAppError(formatAppError(error));
      }
    },
    [setAppError],
  );

  // No generation runs before the chat view exists; nothing to abort yet.
  const abortAllChatGenerations = useCallback(() => undefined, []);

  const resetChatThreads = useCallback(() => {
    generation.current += 1;
    setConversations([]);
  }, []);

  const handleProjectDeleted = useCallback((projectId: string) => {
    setConversations((list) =>
      list.map((c) => (c.project_id === projectId ? { ...c, project_id: null } : c)),
    );
  }, []);

  const setChatScrollBehavior = useCallback((value: ChatScrollBehavior) => {
    setChatScrollBehaviorState(value);
    storeChatScrollBehavior(value);
  }, []);

  return {
    conversations,
    activeChatError: '',
    chatScrollBehavior,
    setChatScrollBehavior,
    refreshChatConversations,
    abortAllChatGenerations,
    resetChatThreads,
    handleProjectDeleted,
  };
}

export interface EmailComposerState {
  status: 'closed' | string;
}

export function useEmailDraftComposer() {
  const [state, setState] = useState<EmailComposerState>({ status: 'closed' });
  const reset = useCallback(() => setState({ status: 'closed' }), []);
  return { state, reset };
}
