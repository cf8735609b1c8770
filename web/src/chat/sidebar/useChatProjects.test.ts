import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CommandFailure, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { PROJECT_TEXTS, useChatProjects } from './useChatProjects';

let bridge: FakeBridge | null = null;
afterEach(() => bridge?.uninstall());

function setUp(accessToken: string | null = 'token') {
  bridge = installFakeBridge({
    murtavine_chat_project_list: () => [
      { id: 'z', name: 'zulu' },
      { id: 'a', name: 'Über' },
    ],
    murtavine_chat_project_create: (args) => ({ id: 'n', name: args.name }),
    murtavine_chat_project_update: (args) => ({ id: args.projectId, name: args.name }),
    murtavine_chat_project_delete: () => null,
  });
  const inputs = {
    accessToken,
    setBusy: vi.fn(),
    setAppError: vi.fn(),
    onNewProject: vi.fn(),
    navigateHome: vi.fn(),
  };
  const hook = renderHook(() => useChatProjects(inputs));
  return { inputs, hook, names: () => hook.result.current.chatProjects.map((p) => p.name) };
}

describe('useChatProjects', () => {
  it('loads, creates, renames and deletes, keeping the collator order and the target', async () => {
    const { inputs, hook, names } = setUp();
    await act(() => hook.result.current.refreshChatProjects());
    expect(names()).toEqual(['Über', 'zulu']);
    await act(() => hook.result.current.handleCreateChatProject('alpha'));
    expect(names()).toEqual(['alpha', 'Über', 'zulu']);
    expect(hook.result.current.activeChatProjectTarget).toBe('n');
    expect(inputs.onNewProject).toHaveBeenCalledTimes(1);
    await act(() => hook.result.current.handleRenameChatProject('n', 'Yankee'));
    expect(names()).toEqual(['Über', 'Yankee', 'zulu']);
    await act(() => hook.result.current.deleteChatProjectOnly('n'));
    expect(names()).toEqual(['Über', 'zulu']);
    expect(hook.result.current.activeChatProjectTargetRef.current).toBe('unfiled');
    expect(inputs.setBusy.mock.calls.map(([busy]) => busy)).toEqual([true, false, true, false, true, false]);
  });

  it('hands a failure to the caller with busy cleared, and a failed load to the error line', async () => {
    const { inputs, hook } = setUp();
    bridge!.handlers.murtavine_chat_project_update = () => {
      throw new CommandFailure('Name taken');
    };
    bridge!.handlers.murtavine_chat_project_list = () => {
      throw new CommandFailure('down');
    };
    await expect(act(() => hook.result.current.handleRenameChatProject('a', 'x'))).rejects.toBeTruthy();
    expect(inputs.setBusy).toHaveBeenLastCalledWith(false);
    await act(() => hook.result.current.refreshChatProjects());
    expect(inputs.setAppError).toHaveBeenLastCalledWith(expect.stringContaining('down'));
  });

  it.each([
    ['handleCreateChatProject', PROJECT_TEXTS.loginToCreate],
    ['handleRenameChatProject', PROJECT_TEXTS.loginToRename],
    ['deleteChatProjectOnly', PROJECT_TEXTS.loginToDelete],
  ] as const)('%s without a token fails with its sign-in text', async (operation, text) => {
    const { hook } = setUp(null);
    await expect(
      (hook.result.current[operation] as (a: string, b: string) => Promise<unknown>)('p', 'name'),
    ).rejects.toThrow(text);
    expect(bridge!.calls).toEqual([]);
  });

  it('asks for a new project: the new project told, request raised, home', () => {
    const { inputs, hook } = setUp();
    act(() => hook.result.current.handleStartChatProjectCreate());
    expect(hook.result.current.projectCreationRequestId).toBe(1);
    expect(inputs.navigateHome).toHaveBeenCalledWith('/');
    expect(inputs.onNewProject).toHaveBeenCalled();
  });
});
