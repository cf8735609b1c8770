// The user's chat projects and the project a new chat is filed in.
import { useCallback, useRef, useState } from 'react';
import { formatAppError } from '../../platform';
import { createChatProject, deleteChatProject, listChatProjects, updateChatProject } from '../commands';
import { sortProjects } from './sidebarModel';
import type { ChatProject, ChatProjectTarget } from './types';

export const PROJECT_TEXTS = {
  loginToCreate: 'Log in before creating a project.',
  loginToRename: 'Log in before renaming a project.',
  loginToDelete: 'Log in before deleting a project.',
} as const;

export const DELETE_PROJECT_NEEDS_SIGN_IN = PROJECT_TEXTS.loginToDelete;

export interface ChatProjectsInputs {
  accessToken: string | null;
  setBusy: (busy: boolean) => void;
  setAppError: (text: string) => void;
  /** A new project is being made: what is shown belongs to none yet. */
  onNewProject?: () => void;
  navigateHome?: (path: string) => void;
}

const isProject = (value: unknown): value is ChatProject =>
  typeof value === 'object' &&
  value !== null &&
  typeof (value as ChatProject).id === 'string' &&
  typeof (value as ChatProject).name === 'string';

function projectsOf(answer: unknown): ChatProject[] {
  return Array.isArray(answer) ? sortProjects(answer.filter(isProject)) : [];
}

export function useChatProjects(inputs: ChatProjectsInputs) {
  const inputsRef = useRef(inputs);
  inputsRef.current = inputs;
  const [chatProjects, setChatProjects] = useState<ChatProject[]>([]);
  const [activeChatProjectTarget, setActiveChatProjectTarget] = useState<ChatProjectTarget>(null);
  // Read at once by the chat controller, which may start a chat in the same event.
  const activeChatProjectTargetRef = useRef<ChatProjectTarget>(null);
  const [projectCreationRequestId, setProjectCreationRequestId] = useState(0);
  // A reset drops answers of loads started before it.
  const generation = useRef(0);

  const selectChatProjectTarget = useCallback((target: ChatProjectTarget) => {
    activeChatProjectTargetRef.current = target;
    setActiveChatProjectTarget(target);
  }, []);

  const refreshChatProjects = useCallback(async (token?: string | null) => {
    const used = token === undefined ? inputsRef.current.accessToken : token;
    if (!used) return;
    const mine = generation.current;
    try {
      const list = projectsOf(await listChatProjects(used));
      if (mine === generation.current) setChatProjects(list);
    } catch (error) {
      if (mine === generation.current) inputsRef.current.setAppError(formatAppError(error));
    }
  }, []);

  const resetChatProjects = useCallback(() => {
    generation.current += 1;
    setChatProjects([]);
    selectChatProjectTarget(null);
  }, [selectChatProjectTarget]);

  // Busy and the error line follow every project change the same way.
  const change = useCallback(async <T>(loginText: string, run: (token: string) => Promise<T>) => {
    const { accessToken: token, setBusy, setAppError } = inputsRef.current;
    if (!token) throw new Error(loginText);
    setBusy(true);
    setAppError('');
    try {
      return await run(token);
    } finally {
      setBusy(false);
    }
  }, []);

  const handleCreateChatProject = useCallback(
    (name: string) =>
      change(PROJECT_TEXTS.loginToCreate, async (token) => {
        const created = await createChatProject(token, name);
        if (!isProject(created)) throw new Error('Murtavine did not return the new project.');
        setChatProjects((list) => sortProjects([...list.filter((p) => p.id !== created.id), created]));
        selectChatProjectTarget(created.id);
        inputsRef.current.onNewProject?.();
        return created;
      }),
    [change, selectChatProjectTarget],
  );

  const handleRenameChatProject = useCallback(
    (projectId: string, name: string) =>
      change(PROJECT_TEXTS.loginToRename, async (token) => {
        const renamed = await updateChatProject(token, projectId, name);
        if (!isProject(renamed)) throw new Error('Murtavine did not return the renamed project.');
        setChatProjects((list) => sortProjects(list.map((p) => (p.id === renamed.id ? renamed : p))));
        return renamed;
      }),
    [change],
  );

  const deleteChatProjectOnly = useCallback(
    (projectId: string) =>
      change(PROJECT_TEXTS.loginToDelete, async (token) => {
        await deleteChatProject(token, projectId);
        setChatProjects((list) => list.filter((p) => p.id !== projectId));
        if (activeChatProjectTargetRef.current === projectId) selectChatProjectTarget('unfiled');
      }),
    [change, selectChatProjectTarget],
  );

  const handleStartChatProjectCreate = useCallback(() => {
    inputsRef.current.onNewProject?.();
    setProjectCreationRequestId((id) => id + 1);
    inputsRef.current.navigateHome?.('/');
  }, []);

  const activeChatProjectName =
    activeChatProjectTarget === null || activeChatProjectTarget === 'unfiled'
      ? null
      : (chatProjects.find((p) => p.id === activeChatProjectTarget)?.name ?? null);

  return {
    chatProjects,
    activeChatProjectTarget,
    activeChatProjectTargetRef,
    projectCreationRequestId,
    selectChatProjectTarget,
    activeChatProjectName,
    refreshChatProjects,
    resetChatProjects,
    handleCreateChatProject,
    handleRenameChatProject,
    deleteChatProjectOnly,
    handleStartChatProjectCreate,
  };
}

export type ChatProjects = ReturnType<typeof useChatProjects>;
