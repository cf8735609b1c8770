// What the frame holds of the chat and knowledge subsystems until their own
// controllers land: the session resets, the sidebar's project and
// conversation lists, and closed document reader and e-mail composer states.
// Each keeps the shape the frame calls, so the real ones replace it whole.
import { useCallback, useMemo, useRef, useState } from 'react';
import {
  readChatScrollBehavior,
  storeChatScrollBehavior,
  type ChatScrollBehavior,
} from './chatScrollBehavior';
import { invokeCommand } from './commands';
import { formatAppError } from './errorText';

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
        const list = await invokeCommand<unknown>('murtavine_chat_project_list', { accessToken: token });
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
        await invokeCommand('murtavine_chat_project_delete', { accessToken, projectId });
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
        const answer = await invokeCommand<{ conversations?: unknown }>('murtavine_chat_conversation_list', {
          accessToken: token,
        });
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

export type DocumentReaderStatus = 'closed' | 'loading' | 'ready' | 'error';

export interface DocumentReaderState {
  status: DocumentReaderStatus;
  path: string | null;
}

const CLOSED_READER: DocumentReaderState = { status: 'closed', path: null };

export function useDocumentOpening() {
  const [documentReader, setDocumentReader] = useState<DocumentReaderState>(CLOSED_READER);
  const resetDocumentReader = useCallback(() => setDocumentReader(CLOSED_READER), []);
  const clearStoredDocumentReaders = useCallback(() => undefined, []);
  return { documentReader, resetDocumentReader, clearStoredDocumentReaders };
}

export interface PinnedApplication {
  id: string;
  documentId: string | null;
  path: string;
  title: string;
  icon: string;
  position: number;
}

export interface PinnedInstance {
  instanceId: string;
  accessToken: string;
}

export function usePinnedApplications() {
  const [applications, setApplications] = useState<PinnedApplication[]>([]);
  const instance = useRef<PinnedInstance | null>(null);

  const setInstance = useCallback((next: PinnedInstance | null) => {
    if (instance.current?.instanceId !== next?.instanceId) setApplications([]);
    instance.current = next;
  }, []);

  // The pin list is read by the knowledge subsystem's store once it lands.
  const load = useCallback(async () => undefined, []);

  const unpinApplication = useCallback((id: string) => {
    setApplications((list) => list.filter((a) => a.id !== id));
  }, []);

  return useMemo(
    () => ({ applications, setInstance, load, unpinApplication, instance }),
    [applications, setInstance, load, unpinApplication],
  );
}

export interface EmailComposerState {
  status: 'closed' | string;
}

export function useEmailDraftComposer() {
  const [state, setState] = useState<EmailComposerState>({ status: 'closed' });
  const reset = useCallback(() => setState({ status: 'closed' }), []);
  return { state, reset };
}

/** The five session resets, called in this order whenever a session ends. */
export interface SessionResets {
  abortAllChatGenerations(): void;
  resetChatThreads(): void;
  resetChatProjects(): void;
  clearStoredDocumentReaders(): void;
  resetDocumentReader(): void;
}

export function runSessionResets(resets: SessionResets): void {
  resets.abortAllChatGenerations();
  resets.resetChatThreads();
  resets.resetChatProjects();
  resets.clearStoredDocumentReaders();
  resets.resetDocumentReader();
}

/** The pinned-applications instance: one user on one server, whatever the address's case or trailing "/". */
export function pinnedInstanceId(userId: string, serverAddress: string): string {
  return `${userId}@${serverAddress.replace(/\/$/, '').toLowerCase()}`;
}
