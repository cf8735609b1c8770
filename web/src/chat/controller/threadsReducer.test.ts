import { describe, expect, it } from 'vitest';
import type { ChatViewMessage } from '../types';
import { emptyThread, type ChatThread, type ChatThreads } from './chatThreads';
import { CONTROLLER_TEXTS } from './controllerTexts';
import { reduceChatThreads, type ChatThreadsEvent } from './threadsReducer';

const question: ChatViewMessage = { id: 'local-1', role: 'user', text: 'Question' };
const pending = (text: string, extra: Partial<ChatViewMessage> = {}): ChatViewMessage => ({
  id: 'pending-1',
  role: 'assistant',
  text,
  ...extra,
});

const thread = (key: string, change: Partial<ChatThread> = {}): ChatThread => ({
  ...emptyThread(key),
  ...change,
});
const threadsOf = (...list: ChatThread[]): ChatThreads => Object.fromEntries(list.map((t) => [t.key, t]));

const streaming = thread('local:a', {
  status: 'streaming',
  messages: [question, pending('Half an answer', { state: 'working', statusNote: 'note' })],
  activeTurnId: 'pending-1',
  generationId: 'generation-1',
  draft: 'next',
});

describe('reduceChatThreads', () => {
  it.each<[string, ChatThreads, ChatThreadsEvent, ChatThreads]>([
    [
      'ensure adds an empty thread in the project given',
      {},
      { type: 'ensure', key: 'local:a', projectTarget: 'p1' },
      threadsOf(thread('local:a', { projectTarget: 'p1' })),
    ],
    [
      'a new chat replaces what stood under its key',
      threadsOf(streaming),
      { type: 'started', key: 'local:a', projectTarget: null },
      threadsOf(thread('local:a')),
    ],
    [
      'binding moves the thread to the conversation key, keeping its content',
      threadsOf(streaming),
      { type: 'bound', key: 'local:a', target: 'conversation:c1', conversationId: 'c1' },
      threadsOf({ ...streaming, key: 'conversation:c1', conversationId: 'c1' }),
    ],
    [
      'a started turn shows the question and placeholder and empties the composer',
      threadsOf(thread('local:a', { draft: 'Question', error: 'old' })),
      {
        type: 'turnStarted',
        key: 'local:a',
        question,
        placeholder: pending('Searching'),
        generationId: 'generation-1',
      },
      threadsOf(
        thread('local:a', {
          messages: [question, pending('Searching')],
          status: 'streaming',
          activeTurnId: 'pending-1',
          generationId: 'generation-1',
        }),
      ),
    ],
    [
      'a steer adds the question and resets the composer, the turn running on',
      threadsOf(streaming),
      { type: 'steered', key: 'local:a', question: { ...question, id: 'local-2' } },
      threadsOf({
        ...streaming,
        messages: [...streaming.messages, { ...question, id: 'local-2' }],
        draft: '',
        composerResetEpoch: 1,
      }),
    ],
    [
      'a stopped turn keeps the answer as far as it came',
      threadsOf(streaming),
      { type: 'turnStopped', key: 'local:a', messageId: 'pending-1' },
      threadsOf({
        ...streaming,
        status: 'cancelled',
        activeTurnId: null,
        generationId: null,
        messages: [question, pending('Half an answer')],
      }),
    ],
    [
      'a stopped turn that was only searching leaves no answer',
      threadsOf({ ...streaming, messages: [question, pending(` ${CONTROLLER_TEXTS.searching} `)] }),
      { type: 'turnStopped', key: 'local:a', messageId: 'pending-1' },
      threadsOf({
        ...streaming,
        status: 'cancelled',
        activeTurnId: null,
        generationId: null,
        messages: [question],
      }),
    ],
    [
      'a failed turn shows its error in place of the answer',
      threadsOf(streaming),
      {
        type: 'turnFailed',
        key: 'local:a',
        messageId: 'pending-1',
        error: 'Down',
        errorId: 'error-1',
        scene: 'portfolio',
      },
      threadsOf({
        ...streaming,
        status: 'error',
        error: 'Down',
        activeTurnId: null,
        generationId: null,
        messages: [question, { id: 'error-1', role: 'assistant', text: 'Down', scene: 'portfolio' }],
      }),
    ],
    [
      'a final answer elsewhere than the active chat is unread',
      threadsOf(streaming),
      { type: 'turnFinal', key: 'local:a', active: false, projectTarget: 'unfiled', messages: [question] },
      threadsOf({
        ...streaming,
        status: 'done-unread',
        activeTurnId: null,
        generationId: null,
        projectTarget: 'unfiled',
        messages: [question],
      }),
    ],
    [
      'an ended turn leaves a stopped or failed chat as it is',
      threadsOf(
        thread('local:a', { status: 'cancelled' }),
        thread('local:b', { status: 'error', error: 'x' }),
      ),
      { type: 'turnEnded', key: 'local:a' },
      threadsOf(
        thread('local:a', { status: 'cancelled' }),
        thread('local:b', { status: 'error', error: 'x' }),
      ),
    ],
    [
      'a turn dropped for a delete no longer counts as running',
      threadsOf(streaming),
      { type: 'turnDropped', key: 'local:a' },
      threadsOf({ ...streaming, status: 'cancelled', activeTurnId: null, generationId: null }),
    ],
    [
      'a loaded conversation keeps an error but reads an unread answer',
      threadsOf(
        thread('conversation:c1', { status: 'done-unread', error: 'x' }),
        thread('conversation:c2', { status: 'error', error: 'y' }),
      ),
      {
        type: 'conversationLoaded',
        key: 'conversation:c1',
        conversationId: 'c1',
        projectTarget: 'p1',
        messages: [question],
      },
      threadsOf(
        thread('conversation:c1', { conversationId: 'c1', projectTarget: 'p1', messages: [question] }),
        thread('conversation:c2', { status: 'error', error: 'y' }),
      ),
    ],
    [
      'a deleted project leaves its chats unfiled',
      threadsOf(thread('local:a', { projectTarget: 'p1' }), thread('local:b', { projectTarget: 'p2' })),
      { type: 'projectDeleted', projectId: 'p1' },
      threadsOf(thread('local:a', { projectTarget: 'unfiled' }), thread('local:b', { projectTarget: 'p2' })),
    ],
    [
      'fresh documents land on their message only',
      threadsOf(thread('local:a', { messages: [question, pending('Done')] })),
      { type: 'documentsChanged', key: 'local:a', messageId: 'pending-1', documents: [] },
      threadsOf(thread('local:a', { messages: [question, pending('Done', { generatedDocuments: [] })] })),
    ],
  ])('%s', (_name, before, event, after) => {
    expect(reduceChatThreads(before, event)).toEqual(after);
  });

  it.each<ChatThreadsEvent>([
    { type: 'errorShown', key: 'local:x', error: 'Down' },
    { type: 'answerChanged', key: 'local:x', messageId: 'pending-1', message: pending('x') },
    { type: 'turnStopped', key: 'local:x', messageId: 'pending-1' },
    { type: 'bound', key: 'local:x', target: 'conversation:c1', conversationId: 'c1' },
    { type: 'removed', key: 'local:x' },
    { type: 'draftChanged', key: 'local:a', draft: 'next' },
    { type: 'projectDeleted', projectId: 'p9' },
  ])('$type on a missing thread or with nothing to change leaves the threads as they are', (event) => {
    const before = threadsOf(streaming);
    expect(reduceChatThreads(before, event)).toBe(before);
  });

  it('an answer for a message the thread no longer holds changes nothing in it', () => {
    const before = threadsOf(streaming);
    const after = reduceChatThreads(before, {
      type: 'answerChanged',
      key: 'local:a',
      messageId: 'pending-gone',
      message: pending('late'),
    });
    expect(after['local:a']?.messages).toBe(streaming.messages);
  });
});
