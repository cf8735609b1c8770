// What the window holds of the chat subsystem until its own hooks land:
// the sidebar's project list and a closed e-mail composer.
// Each keeps the shape the window calls, so the real ones replace it whole.
import { useCallback, useRef, useState } from 'react';
import { formatAppError } from '../auth';
import { deleteChatProject, listChatProjects } from './commands';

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
  const [activeChatProjectTarget, setActiveChatProjectTarget] = useState<ChatProjectTarget>(null);
  // Read at once by the chat controller, which may start a chat in the same event.
  const activeChatProjectTargetRef = useRef<ChatProjectTarget>(null);
  const selectChatProjectTarget = useCallback((target: ChatProjectTarget) => {
    activeChatProjectTargetRef.current = target;
    setActiveChatProjectTarget(target);
  }, []);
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
  }, [selectChatProjectTarget]);

  const deleteChatProjectOnly = useCallback(
    async (projectId: string) => {
      if (!accessToken) throw new Error(DELETE_PROJECT_NEEDS_SIGN_IN);
      setBusy(true);
      setAppError('');
      try {
        await deleteChatProject(accessToken, projectId);
        setChatProjects((list) => list.filter((p) => p.id !== projectId));
        if (activeChatProjectTargetRef.current === projectId) selectChatProjectTarget('unfiled');
      } finally {
        setBusy(false);
      }
    },
    [accessToken, setBusy, setAppError, selectChatProjectTarget],
  );

  const activeChatProjectName =
    activeChatProjectTarget === null || activeChatProjectTarget === 'unfiled'
      ? null
      : (chatProjects.find((p) => p.id === activeChatProjectTarget)?.name ?? null);

  return {
    chatProjects,
    activeChatProjectTarget,
    activeChatProjectTargetRef,
    selectChatProjectTarget,
    activeChatProjectName,
    refreshChatProjects,
    resetChatProjects,
    deleteChatProjectOnly,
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
