import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatEventMeta } from '../stream/protocol';
import type { ChatStreamCallbacks, ChatTurnControls } from '../stream/turnClient';
import type { ChatConversation } from '../types';
import { emptyThread, type ChatThreads } from './chatThreads';
import { reduceChatThreads, type ChatThreadsEvent } from './threadsReducer';
import { createTurnRunner, STOP_ABORT_DELAY_MS, type TurnRunnerHost } from './turnRunner';

interface FakeTurn {
  callbacks: ChatStreamCallbacks;
  signal: AbortSignal;
  resolve: (conversation: ChatConversation) => void;
}
const turns: FakeTurn[] = [];

vi.mock('../stream/turnClient', () => ({
  streamChatTurn: (
    _token: string,
    _prompt: string,
    callbacks: ChatStreamCallbacks,
    _conversationId: string | null,
    _projectId: string | null,
    _attachments: unknown,
    signal: AbortSignal,
  ) =>
    new Promise<ChatConversation>((resolve, reject) => {
      turns.push({ callbacks, signal, resolve });
      signal.addEventListener('abort', () => reject(new DOMException('stopped', 'AbortError')));
    }),
}));

const meta = (conversationId: string | null, turnId: string | null): ChatEventMeta => ({
  eventId: null,
  conversationId,
  turnId,
  conversationSeq: null,
  turnSeq: null,
  delivery: 'live',
});

// Animation frames run only when the test says so.
let frames: FrameRequestCallback[] = [];
const runFrames = () => {
  const due = frames;
  frames = [];
  due.forEach((frame) => frame(0));
};

function setup() {
  let threads: ChatThreads = { 'local:a': emptyThread('local:a') };
  const events: ChatThreadsEvent[] = [];
  const host: TurnRunnerHost = {
    threads: () => threads,
    dispatch: (event) => {
      events.push(event);
      threads = reduceChatThreads(threads, event);
    },
    setConnectionStatus: vi.fn(),
    acknowledged: vi.fn((key: string) => key),
    titled: vi.fn(),
    final: vi.fn(),
    activity: vi.fn(),
    selectedProject: () => null,
  };
  const runner = createTurnRunner(host);
  /** Starts a turn in "local:a" and lets its stream open. */
  const start = async () => {
    const turn = runner.start('local:a', 1, 'portfolio', null);
    host.dispatch({
      type: 'turnStarted',
      key: 'local:a',
      question: { id: 'local-1', role: 'user', text: 'Q' },
      placeholder: { id: turn.clientTurnId, role: 'assistant', text: 'Searching' },
      generationId: turn.generationId,
    });
    runner.run(turn, { token: 't', prompt: 'Q', attachments: [] });
    await Promise.resolve();
    return { turn, stream: turns.at(-1) as FakeTurn };
  };
  const answer = () => threads['local:a']?.messages.at(-1)?.text;
  return { runner, host, events, start, answer, threads: () => threads };
}

beforeEach(() => {
  turns.length = 0;
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (frame: FrameRequestCallback) => frames.push(frame));
  vi.stubGlobal('cancelAnimationFrame', vi.fn());
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('the turn runner', () => {
  it('paints a burst of deltas once a frame, and ignores those of another turn', async () => {
    const { start, events, answer } = setup();
    const { stream } = await start();
    stream.callbacks.onAck?.(meta('c1', 't1'));
    const painted = () => events.filter((e) => e.type === 'answerChanged').length;
    const before = painted();
    stream.callbacks.onDelta?.('Hel', meta('c1', 't1'));
    stream.callbacks.onDelta?.('lo', meta('c1', 't1'));
    stream.callbacks.onDelta?.(' stale', meta('c1', 'other-turn'));
    expect(painted()).toBe(before);
    expect(frames).toHaveLength(1);
    runFrames();
    expect(painted()).toBe(before + 1);
    expect(answer()).toContain('Hello');
    expect(answer()).not.toContain('stale');
  });

  it('a stopped turn with controls gets its cancel, then its stream is cut after the delay; a sign-out cuts at once', async () => {
    vi.useFakeTimers();
    const { runner, start, host, threads } = setup();
    const { stream } = await start();
    let cancelled!: () => void;
    const controls: ChatTurnControls = {
      cancelTurn: vi.fn(() => new Promise<void>((resolve) => (cancelled = resolve))),
      steerTurn: vi.fn(async () => undefined),
    } as unknown as ChatTurnControls;
    stream.callbacks.onAck?.(meta('c1', 't1'));
    stream.callbacks.onControlReady?.(controls);
    host.dispatch({ type: 'bound', key: 'local:a', target: 'local:a', conversationId: 'c1' });

    expect(runner.stop('local:a')).toBe(true);
    expect(controls.cancelTurn).toHaveBeenCalledWith('user_requested');
    expect(threads()['local:a']?.status).toBe('cancelled');
    cancelled();
    await vi.advanceTimersByTimeAsync(STOP_ABORT_DELAY_MS - 1);
    expect(stream.signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(stream.signal.aborted).toBe(true);

    const second = await start();
    second.stream.callbacks.onAck?.(meta('c1', 't2'));
    second.stream.callbacks.onControlReady?.(controls);
    runner.stop('local:a');
    cancelled();
    await vi.advanceTimersByTimeAsync(1);
    expect(second.stream.signal.aborted).toBe(false);
    runner.abortAll();
    expect(second.stream.signal.aborted).toBe(true);
  });

  it('a turn without controls is cut at once, and its late final is not shown', async () => {
    const { runner, start, host } = setup();
    const { stream } = await start();
    runner.stop('local:a');
    expect(stream.signal.aborted).toBe(true);
    stream.resolve({ id: 'c1' } as ChatConversation);
    await Promise.resolve();
    await Promise.resolve();
    expect(host.final).not.toHaveBeenCalled();
  });

  it('a turn moved to its conversation key paints there', async () => {
    const { runner, start, host, threads } = setup();
    const { stream } = await start();
    host.dispatch({ type: 'bound', key: 'local:a', target: 'conversation:c1', conversationId: 'c1' });
    runner.rekey('local:a', 'conversation:c1');
    stream.callbacks.onDelta?.('Moved', meta('c1', null));
    runFrames();
    expect(threads()['conversation:c1']?.messages.at(-1)?.text).toContain('Moved');
    expect(runner.has('conversation:c1')).toBe(true);
    expect(runner.has('local:a')).toBe(false);
  });
});
