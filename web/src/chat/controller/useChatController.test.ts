import { act, renderHook, waitFor } from '@testing-library/react';
import { useSyncExternalStore } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatEventMeta } from '../stream/protocol';
import type { ChatStreamCallbacks, ChatTurnControls } from '../stream/turnClient';
import type { ChatConversation } from '../types';
import { useLiveThread } from './liveThreads';
import {
  CONTROLLER_TEXTS,
  STOP_ABORT_DELAY_MS,
  STREAM_PAINT_INTERVAL_MS,
  useChatController,
  type ChatControllerInputs,
} from './useChatController';

interface FakeTurn {
  prompt: string;
  callbacks: ChatStreamCallbacks;
  conversationId: string | null;
  projectId: string | null;
  signal: AbortSignal;
  resolve: (conversation: ChatConversation) => void;
  reject: (failure: unknown) => void;
}

const turns: FakeTurn[] = [];

vi.mock('../stream/turnClient', () => ({
  streamChatTurn: (
    _token: string,
    prompt: string,
    callbacks: ChatStreamCallbacks,
    conversationId: string | null,
    projectId: string | null,
    _attachments: unknown,
    signal: AbortSignal,
  ) =>
    new Promise<ChatConversation>((resolve, reject) => {
      turns.push({ prompt, callbacks, conversationId, projectId, signal, resolve, reject });
      signal.addEventListener('abort', () =>
        reject(new DOMException('Chat generation stopped.', 'AbortError')),
      );
    }),
}));

const commands = vi.hoisted(() => ({
  getChatConversation: vi.fn(),
  listChatConversations: vi.fn(),
  moveChatConversation: vi.fn(),
  renameChatConversation: vi.fn(),
  deleteChatConversation: vi.fn(),
}));
vi.mock('../commands', () => commands);

const meta = (conversationId: string | null, turnId: string | null): ChatEventMeta => ({
  eventId: null,
  conversationId,
  turnId,
  conversationSeq: null,
  turnSeq: null,
  delivery: 'live',
});

const uuid = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

function conversation(id: string, answer: string, projectId: string | null = null): ChatConversation {
  return {
    id,
    project_id: projectId,
    title: 'Titled',
    created_at: '2026-01-01T00:00:00Z',
    updated_at: '2026-01-02T00:00:00Z',
    messages: [
      { id: uuid(1), conversation_id: id, role: 'user', content: 'Question' },
      { id: uuid(2), conversation_id: id, role: 'assistant', content: answer },
    ],
  };
}

/** The controller with its threads and messages read as the chat screen reads them, as they stream. */
function useStreamedController(inputs: ChatControllerInputs) {
  const chat = useChatController(inputs);
  const chatThreads = useSyncExternalStore(chat.liveThreads.subscribe, chat.liveThreads.get);
  const active = useLiveThread(chat.liveThreads, chat.activeChatKey);
  return { ...chat, chatThreads, messages: active?.messages ?? [] };
}

function setup(overrides: Partial<ChatControllerInputs> = {}) {
  const projectRef = { current: null as string | null };
  const inputs = {
    accessToken: 'token',
    activeChatKeyRef: { current: null as string | null },
    activeChatProjectTarget: null,
    activeChatProjectTargetRef: projectRef,
    selectChatProjectTarget: vi.fn((target: string | null) => {
      projectRef.current = target;
    }),
    setBusy: vi.fn(),
    setAppError: vi.fn(),
    requireLogin: vi.fn(),
    navigateHome: vi.fn(),
    onConversationRemoved: vi.fn(),
    ...overrides,
  } satisfies ChatControllerInputs;
  const hook = renderHook((props: ChatControllerInputs) => useStreamedController(props), {
    initialProps: inputs,
  });
  return { ...hook, inputs };
}

type Hook = ReturnType<typeof setup>['result'];

async function send(result: Hook, prompt: string) {
  let taken = false;
  await act(async () => {
    taken = await result.current.submitChat({ prompt, attachments: [] });
  });
  return taken;
}

const activeThread = (result: Hook) => result.current.chatThreads[result.current.activeChatKey ?? ''];

/** Lets the turn's delta paint land: one animation frame. */
async function nextFrame() {
  await act(async () => {
    await new Promise((resolve) => requestAnimationFrame(() => resolve(undefined)));
  });
}

beforeEach(() => {
  turns.length = 0;
  Object.values(commands).forEach((fn) => fn.mockReset());
});

afterEach(() => {
  vi.useRealTimers();
});

describe('sending and steering', () => {
  it('refuses empty prompts and asks for a login without a token', async () => {
    const { result } = setup();
    expect(await send(result, '   ')).toBe(false);
    expect(result.current.activeChatKey).toBeNull();

    const signedOut = setup({ accessToken: null });
    expect(await send(signedOut.result, 'Hello')).toBe(false);
    expect(signedOut.inputs.requireLogin).toHaveBeenCalledWith('Log in before sending a message.');
  });

  it('shows the question and a searching answer at once, then streams into a working answer', async () => {
    const { result, inputs } = setup();
    expect(await send(result, '  What changed?  ')).toBe(true);
    const key = result.current.activeChatKey;
    expect(key).toMatch(/^local:[0-9a-f-]{36}$/);
    expect(inputs.activeChatKeyRef.current).toBe(key);
    expect(result.current.messages.map((m) => [m.role, m.text, m.state])).toEqual([
      ['user', 'What changed?', undefined],
      ['assistant', 'Searching in Murtavine...', 'working'],
    ]);
    expect(result.current.activeChatBusy).toBe(true);
    expect(turns[0]?.prompt).toBe('What changed?');

    act(() => turns[0]?.callbacks.onDelta?.('Partial ', meta(null, null)));
    act(() => turns[0]?.callbacks.onDelta?.('answer', meta(null, null)));
    await nextFrame();
    expect(result.current.messages[1]?.text).toBe('Partial answer');
    expect(result.current.messages[1]?.state).toBeUndefined();
  });

  it('steers only once the turn is acknowledged and its controls are ready, keeping the draft when refused', async () => {
    const { result } = setup();
    await send(result, 'Summarise the report');
    const key = result.current.activeChatKey as string;
    const turn = turns[0] as FakeTurn;

    act(() => result.current.setComposerDraft(key, 'Focus on costs'));
    expect(await send(result, 'Focus on costs')).toBe(false);
    expect(result.current.activeChatError).toBe(CONTROLLER_TEXTS.stillStarting);
    expect(result.current.composerDraft).toBe('Focus on costs');

    act(() => turn.callbacks.onAck?.(meta('c1', 't1')));
    expect(await send(result, 'Focus on costs')).toBe(false);
    expect(result.current.activeChatError).toBe(CONTROLLER_TEXTS.stillConnecting);
    expect(result.current.composerDraft).toBe('Focus on costs');

    const controls: ChatTurnControls = {
      steerTurn: vi.fn(() => Promise.resolve(meta('c1', 't1'))),
      cancelTurn: vi.fn(() => Promise.resolve(meta('c1', 't1'))),
    };
    act(() => turn.callbacks.onControlReady?.(controls));
    expect(await send(result, 'Focus on costs')).toBe(true);
    expect(controls.steerTurn).toHaveBeenCalledWith('Focus on costs', []);
    expect(result.current.messages.map((m) => m.role)).toEqual(['user', 'assistant', 'user']);
    expect(result.current.composerDraft).toBe('');
    expect(result.current.composerResetKey).toBe(1);
    expect(result.current.activeChatError).toBe('');
    expect(turns).toHaveLength(1);
  });

  it('paints the first delta at the next frame and later ones at most once per paint interval', async () => {
    const frames = new Map<number, FrameRequestCallback>();
    let lastId = 0;
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
      lastId += 1;
      frames.set(lastId, callback);
      return lastId;
    });
    vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
    try {
      const { result } = setup();
      await send(result, 'Hello');
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      const turn = turns[0] as FakeTurn;
      const frameAt = (time: number) =>
        act(() => {
          const due = [...frames.values()];
          frames.clear();
          for (const callback of due) callback(time);
        });
      const shown = () => result.current.messages[1]?.text;

      act(() => turn.callbacks.onDelta?.('one ', meta(null, null)));
      frameAt(1_000);
      expect(shown()).toBe('one ');
      act(() => turn.callbacks.onDelta?.('two ', meta(null, null)));
      frameAt(1_016);
      act(() => turn.callbacks.onDelta?.('three', meta(null, null)));
      // The rest of the interval passes without asking for a frame on every frame.
      expect(frames.size).toBe(0);
      act(() => vi.advanceTimersByTime(STREAM_PAINT_INTERVAL_MS / 2));
      expect([frames.size, shown()]).toEqual([0, 'one ']);
      act(() => vi.advanceTimersByTime(STREAM_PAINT_INTERVAL_MS / 2));
      expect(frames.size).toBe(1);
      frameAt(1_000 + STREAM_PAINT_INTERVAL_MS);
      expect(shown()).toBe('one two three');
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  it('drops a pending paint on an attempt reset and the retry warnings once connected again', async () => {
    const { result } = setup();
    await send(result, 'Hello');
    const turn = turns[0] as FakeTurn;
    act(() => turn.callbacks.onDelta?.('text of the failed attempt', meta(null, null)));
    act(() => turn.callbacks.onAttemptReset?.('The agent restarted its answer.', meta(null, null)));
    await nextFrame();
    const reset = result.current.messages[1];
    expect([reset?.state, reset?.text, reset?.statusNote]).toEqual([
      'working',
      'The agent restarted its answer.',
      'The agent restarted its answer.',
    ]);
    expect(reset?.liveActivities?.map((row) => [row.kind, row.message])).toEqual([
      ['warning', 'The agent restarted its answer.'],
    ]);

    const retry = 'Agent provider stopped responding. Retrying in 5s (attempt 2 of 3).';
    act(() => turn.callbacks.onWarning?.({ message: retry, turnsRemaining: null }, meta(null, null)));
    expect(result.current.messages[1]?.liveActivity?.message).toBe(retry);
    act(() => turn.callbacks.onConnectionStatus?.({ state: 'reconnecting', retryInSeconds: 5 }));
    expect(result.current.chatConnectionStatus).toEqual({ state: 'reconnecting', retryInSeconds: 5 });
    act(() => turn.callbacks.onConnectionStatus?.({ state: 'connected' }));
    expect(result.current.messages[1]?.liveActivities?.map((row) => row.message)).toEqual([
      'The agent restarted its answer.',
    ]);
  });

  it('shows a failed turn as an error answer and a failed steer as the chat error', async () => {
    const { result } = setup();
    await send(result, 'Hello');
    await act(async () => turns[0]?.reject(new Error('Connection lost. Please try again.')));
    const thread = activeThread(result);
    expect(thread?.status).toBe('error');
    expect(thread?.error).toBe('Connection lost. Please try again.');
    expect(result.current.messages[1]?.id).toMatch(/^error-\d+$/);
    expect(result.current.messages[1]?.text).toBe('Connection lost. Please try again.');
    expect(result.current.activeChatBusy).toBe(false);
  });
});

describe('stopping', () => {
  it('removes an answer that had no text yet and aborts at once without controls', async () => {
    const { result } = setup();
    await send(result, 'Hello');
    act(() => result.current.stopChatGeneration());
    expect(turns[0]?.signal.aborted).toBe(true);
    expect(result.current.messages.map((m) => m.role)).toEqual(['user']);
    expect(activeThread(result)?.status).toBe('cancelled');
  });

  it('cancels through the controls, keeps the text so far and aborts 1500 ms later, ignoring a late final', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { result } = setup();
    await send(result, 'Hello');
    const turn = turns[0] as FakeTurn;
    const controls: ChatTurnControls = {
      steerTurn: vi.fn(),
      cancelTurn: vi.fn(() => Promise.reject(new Error('Chat command timed out.'))),
    };
    act(() => {
      turn.callbacks.onAck?.(meta('c1', 't1'));
      turn.callbacks.onControlReady?.(controls);
      turn.callbacks.onWarning?.({ message: 'Slow tool', turnsRemaining: null }, meta('c1', 't1'));
      turn.callbacks.onDelta?.('Partial answer', meta('c1', 't1'));
    });
    const warn = vi.spyOn(console, 'warn');
    await act(async () => result.current.stopChatGeneration());
    expect(controls.cancelTurn).toHaveBeenCalledWith('user_requested');
    expect(warn).toHaveBeenCalledWith('Unable to cancel chat turn on the active stream.');
    const answer = result.current.messages[1];
    expect(answer?.text).toBe('Partial answer');
    expect([answer?.state, answer?.liveActivity, answer?.liveActivities]).toEqual([
      undefined,
      undefined,
      undefined,
    ]);
    expect(turn.signal.aborted).toBe(false);

    // The service's final answer arrives inside the wait: the stopped chat keeps what it showed.
    await act(async () => turn.resolve(conversation('c1', 'A whole different answer')));
    expect(result.current.messages[1]?.text).toBe('Partial answer');
    expect(activeThread(result)?.status).toBe('cancelled');

    act(() => vi.advanceTimersByTime(STOP_ABORT_DELAY_MS - 1));
    expect(turn.signal.aborted).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(turn.signal.aborted).toBe(true);
  });
});

describe('several chats', () => {
  it('streams two chats at once and marks an answer finished elsewhere as unread until reopened', async () => {
    commands.getChatConversation.mockResolvedValue(conversation('c1', 'Reloaded answer'));
    const { result } = setup();
    await send(result, 'First chat');
    const first = result.current.activeChatKey as string;
    act(() => result.current.startNewChat());
    await send(result, 'Second chat');
    const second = result.current.activeChatKey as string;
    expect(second).not.toBe(first);
    expect(turns).toHaveLength(2);

    act(() => {
      turns[0]?.callbacks.onAck?.(meta('c1', 't1'));
      turns[0]?.callbacks.onDelta?.('one', meta('c1', 't1'));
      turns[1]?.callbacks.onDelta?.('two', meta(null, null));
    });
    await nextFrame();
    expect(result.current.chatThreads[first]?.messages[1]?.text).toBe('one');
    expect(result.current.chatThreads[second]?.messages[1]?.text).toBe('two');
    // An event of another turn is not this turn's.
    act(() => turns[0]?.callbacks.onDelta?.('stray', meta('c1', 'other-turn')));
    await nextFrame();
    expect(result.current.chatThreads[first]?.messages[1]?.text).toBe('one');

    await act(async () => turns[0]?.resolve(conversation('c1', 'Final one')));
    expect(result.current.chatThreads[first]?.status).toBe('done-unread');
    expect(result.current.conversationSidebarStatuses).toEqual({
      [first]: 'done-unread',
      [second]: 'streaming',
    });
    expect(result.current.conversationIdToKey).toEqual({ c1: first });

    await act(async () => result.current.openChatConversation('c1'));
    expect(result.current.activeChatKey).toBe(first);
    expect(result.current.chatThreads[first]?.status).toBe('idle');
    expect(commands.getChatConversation).toHaveBeenCalledWith('token', 'c1');
    await waitFor(() => expect(result.current.messages[1]?.text).toBe('Reloaded answer'));
  });

  it('lists a chat not yet acknowledged under its key with a cut title, then under its conversation', async () => {
    const { result } = setup();
    // The 77th character is a blank: it goes before the "...".
    await send(result, `${'a'.repeat(76)}  \n ${'b'.repeat(10)}`);
    const key = result.current.activeChatKey as string;
    const [entry] = result.current.visibleChatConversations;
    expect(entry?.id).toBe(key);
    expect(entry?.title).toBe(`${'a'.repeat(76)}...`);

    act(() => turns[0]?.callbacks.onAck?.(meta('c9', 't9')));
    expect(result.current.visibleChatConversations.map((c) => c.id)).toEqual(['c9']);
    const titled = { ...conversation('c9', ''), title: 'Named by the service' };
    act(() => turns[0]?.callbacks.onTitle?.(titled, meta('c9', 't9')));
    expect(result.current.visibleChatConversations.map((c) => c.title)).toEqual(['Named by the service']);
  });
});

describe('opening history', () => {
  type Setup = ReturnType<typeof setup>;
  // Each case holds a read of c1 and lets something later happen before it answers.
  it.each([
    [
      'a later load of another chat',
      async ({ result }: Setup) => {
        commands.getChatConversation.mockResolvedValueOnce(conversation('c2', 'Other chat'));
        await act(async () => result.current.openChatConversation('c2'));
        return 'Other chat';
      },
    ],
    [
      'a turn still running in the chat',
      async ({ result }: Setup) => {
        await send(result, 'Follow-up');
        return 'Searching in Murtavine...';
      },
    ],
    [
      'a turn that ran and finished in the chat',
      async ({ result }: Setup) => {
        await send(result, 'Follow-up');
        await act(async () => turns[0]?.resolve(conversation('c1', 'Newest answer')));
        return 'Newest answer';
      },
    ],
  ])('drops a held read that returns after %s', async (_name, meanwhile) => {
    commands.getChatConversation.mockResolvedValueOnce(conversation('c1', 'First read'));
    const hooked = setup();
    const { result } = hooked;
    await act(async () => result.current.openChatConversation('c1'));
    let answerHeld: (value: ChatConversation) => void = () => undefined;
    commands.getChatConversation.mockImplementationOnce(
      () => new Promise((resolve) => (answerHeld = resolve)),
    );
    let held: Promise<void> = Promise.resolve();
    act(() => {
      held = result.current.openChatConversation('c1');
    });
    const shown = await meanwhile(hooked);
    await act(async () => {
      answerHeld(conversation('c1', 'Stale read'));
      await held;
    });
    expect(result.current.messages.at(-1)?.text).toBe(shown);
    expect(
      Object.values(result.current.chatThreads).flatMap((t) => t.messages.map((m) => m.text)),
    ).not.toContain('Stale read');
  });
});

describe('sidebar operations', () => {
  it('applies only the latest of two quick moves and rolls the second back when it fails', async () => {
    commands.listChatConversations.mockResolvedValue({
      conversations: [{ id: 'c1', title: 'One', project_id: null, updated_at: '2026-01-01T00:00:00Z' }],
    });
    const { result, inputs } = setup();
    await act(async () => result.current.refreshChatConversations());
    let answerFirst: (value: ChatConversation) => void = () => undefined;
    let failSecond: (failure: unknown) => void = () => undefined;
    commands.moveChatConversation
      .mockImplementationOnce(() => new Promise((resolve) => (answerFirst = resolve)))
      .mockImplementationOnce(() => new Promise((_resolve, reject) => (failSecond = reject)));

    let firstMove: Promise<void> = Promise.resolve();
    let secondMove: Promise<void> = Promise.resolve();
    act(() => {
      firstMove = result.current.handleMoveChatConversation('c1', 'p1');
      secondMove = result.current.handleMoveChatConversation('c1', 'p2');
    });
    expect(result.current.chatConversations[0]?.project_id).toBe('p2');
    await act(async () => {
      answerFirst({ ...conversation('c1', ''), project_id: 'p1' });
      await firstMove;
    });
    expect(result.current.chatConversations[0]?.project_id).toBe('p2');
    await act(async () => {
      failSecond(new Error('Service unavailable'));
      await secondMove;
    });
    expect(result.current.chatConversations[0]?.project_id).toBe('p1');
    expect(inputs.setAppError).toHaveBeenLastCalledWith('Service unavailable');
  });

  it('starts a new chat in the same project after deleting the active conversation', async () => {
    commands.getChatConversation.mockResolvedValue(conversation('c1', 'Answer', 'p7'));
    commands.deleteChatConversation.mockResolvedValue(undefined);
    const { result, inputs } = setup();
    await act(async () => result.current.openChatConversation('c1'));
    const opened = result.current.activeChatKey;
    expect(opened).toBe('conversation:c1');
    expect(inputs.selectChatProjectTarget).toHaveBeenLastCalledWith('p7');

    await act(async () => result.current.handleDeleteChatConversation('c1'));
    expect(commands.deleteChatConversation).toHaveBeenCalledWith('token', 'c1');
    expect(result.current.activeChatKey).toMatch(/^local:/);
    expect(activeThread(result)?.projectTarget).toBe('p7');
    expect(result.current.chatThreads[opened as string]).toBeUndefined();
    expect(result.current.chatConversations).toEqual([]);
    expect(inputs.onConversationRemoved).toHaveBeenCalledWith('conversation:c1');
    expect(inputs.navigateHome).toHaveBeenLastCalledWith('/');
  });

  it('after deleting an unfiled active conversation, starts the new chat in the project chosen since', async () => {
    commands.getChatConversation.mockResolvedValue(conversation('c1', 'Answer', null));
    commands.deleteChatConversation.mockResolvedValue(undefined);
    const { result, inputs } = setup();
    await act(async () => result.current.openChatConversation('c1'));
    expect(activeThread(result)?.projectTarget).toBe('unfiled');
    // A project made meanwhile is selected while the conversation stays open.
    act(() => inputs.selectChatProjectTarget('p3'));

    await act(async () => result.current.handleDeleteChatConversation('c1'));
    expect(result.current.activeChatKey).toMatch(/^local:/);
    expect(activeThread(result)?.projectTarget).toBe('p3');
    expect(inputs.selectChatProjectTarget).toHaveBeenLastCalledWith('p3');
  });

  it('deleting a chat that is still streaming stops its turn and starts a new chat', async () => {
    const { result, inputs } = setup();
    await send(result, 'Doomed');
    const key = result.current.activeChatKey as string;
    await act(async () => result.current.handleDeleteChatConversation(key));
    expect(turns[0]?.signal.aborted).toBe(true);
    expect(result.current.chatThreads[key]).toBeUndefined();
    expect(result.current.activeChatKey).not.toBe(key);
    expect(result.current.visibleChatConversations).toEqual([]);
    expect(inputs.onConversationRemoved).toHaveBeenCalledWith(key);
    // The aborted turn's late failure changes nothing.
    expect(result.current.conversationSidebarStatuses).toEqual({});
  });

  it('sign-out stops every turn and leaves no thread, list entry or badge', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { result } = setup();
    await send(result, 'One');
    const controls: ChatTurnControls = {
      steerTurn: vi.fn(),
      cancelTurn: vi.fn(() => Promise.resolve(meta('c1', 't1'))),
    };
    act(() => {
      turns[0]?.callbacks.onAck?.(meta('c1', 't1'));
      turns[0]?.callbacks.onControlReady?.(controls);
    });
    await act(async () => result.current.stopChatGeneration());
    act(() => result.current.startNewChat());
    await send(result, 'Two');

    act(() => {
      result.current.abortAllChatGenerations();
      result.current.resetChatThreads();
    });
    // Both the running turn and the stopped one still waiting for its cancel are cut.
    expect(turns.map((t) => t.signal.aborted)).toEqual([true, true]);
    expect(vi.getTimerCount()).toBe(0);
    expect(result.current.chatThreads).toEqual({});
    expect(result.current.chatConversations).toEqual([]);
    expect(result.current.visibleChatConversations).toEqual([]);
    expect(result.current.conversationSidebarStatuses).toEqual({});
    expect(result.current.activeChatKey).toBeNull();
    expect(result.current.chatConnectionStatus).toBeNull();
  });
});
