// Every change to the chat threads, as a pure function of the threads and one event.
import type { ChatScene, ChatViewMessage, GeneratedPdfDraft } from '../types';
import { WORKING_TEXT } from '../messages/streamingAnswer';
import type { ComposerAttachment } from '../view/composerAttachments';
import { CONTROLLER_TEXTS } from './controllerTexts';
import { emptyThread, type ChatThread, type ChatThreads } from './chatThreads';

export type ChatThreadsEvent =
  /** A chat that has no thread yet gets an empty one. */
  | { type: 'ensure'; key: string; projectTarget: string | null }
  /** A new chat: an empty thread under the key, whatever was there. */
  | { type: 'started'; key: string; projectTarget: string | null }
  | { type: 'removed'; key: string }
  | { type: 'reset' }
  /** The thread now belongs to a conversation, under the key given (it may move there). */
  | { type: 'bound'; key: string; target: string; conversationId: string }
  | { type: 'errorShown'; key: string; error: string | null }
  | { type: 'draftChanged'; key: string; draft: string }
  | { type: 'attachmentsChanged'; key: string; attachments: ComposerAttachment[] }
  | { type: 'projectChanged'; key: string; projectTarget: string | null }
  | { type: 'projectDeleted'; projectId: string }
  | {
      type: 'turnStarted';
      key: string;
      question: ChatViewMessage;
      placeholder: ChatViewMessage;
      generationId: string;
    }
  | { type: 'steered'; key: string; question: ChatViewMessage }
  | { type: 'turnAcknowledged'; key: string; turnId: string | null }
  /** The streaming answer (the message with this id) drawn anew. */
  | { type: 'answerChanged'; key: string; messageId: string; message: ChatViewMessage }
  | { type: 'turnFailed'; key: string; messageId: string; error: string; errorId: string; scene: ChatScene }
  | { type: 'turnStopped'; key: string; messageId: string }
  /** A turn ended without a final answer of its own. */
  | { type: 'turnEnded'; key: string }
  /** A turn cut because its chat is being deleted. */
  | { type: 'turnDropped'; key: string }
  | {
      type: 'turnFinal';
      key: string;
      active: boolean;
      projectTarget: string;
      messages: ChatViewMessage[];
    }
  | {
      type: 'conversationLoaded';
      key: string;
      conversationId: string;
      projectTarget: string;
      messages: ChatViewMessage[];
    }
  | { type: 'opened'; key: string; projectTarget: string | null }
  | { type: 'documentsChanged'; key: string; messageId: string; documents: GeneratedPdfDraft[] };

const SEARCHING_TEXTS = new Set<string>([WORKING_TEXT, CONTROLLER_TEXTS.searching]);

function replaceMessage(
  messages: ChatViewMessage[],
  id: string,
  change: (message: ChatViewMessage) => ChatViewMessage | null,
): ChatViewMessage[] {
  const index = messages.findIndex((message) => message.id === id);
  if (index < 0) return messages;
  const next = change(messages[index] as ChatViewMessage);
  const copy = [...messages];
  if (next === null) copy.splice(index, 1);
  else copy[index] = next;
  return copy;
}

/** What stays of an answer that was stopped: nothing while it was only searching, else its text. */
function stoppedAnswer(message: ChatViewMessage): ChatViewMessage | null {
  const text = message.text.trim();
  if (text === '' || SEARCHING_TEXTS.has(text)) return null;
  const kept: ChatViewMessage = { ...message };
  delete kept.state;
  delete kept.statusNote;
  delete kept.liveActivity;
  delete kept.liveActivities;
  return kept;
}

const endedTurn = { activeTurnId: null, generationId: null } as const;

function withThread(threads: ChatThreads, key: string, change: (thread: ChatThread) => ChatThread) {
  const thread = threads[key];
  if (!thread) return threads;
  const next = change(thread);
  return next === thread ? threads : { ...threads, [key]: next };
}

export function reduceChatThreads(threads: ChatThreads, event: ChatThreadsEvent): ChatThreads {
  switch (event.type) {
    case 'ensure':
      return threads[event.key]
        ? threads
        : { ...threads, [event.key]: emptyThread(event.key, event.projectTarget) };
    case 'started':
      return { ...threads, [event.key]: emptyThread(event.key, event.projectTarget) };
    case 'removed': {
      if (!threads[event.key]) return threads;
      const next = { ...threads };
      delete next[event.key];
      return next;
    }
    case 'reset':
      return {};
    case 'bound': {
      const { key, target, conversationId } = event;
      const thread = threads[key];
      if (!thread) return threads;
      const next = { ...threads };
      if (target !== key) delete next[key];
      next[target] = { ...(next[target] ?? thread), ...thread, key: target, conversationId };
      return next;
    }
    case 'errorShown':
      return withThread(threads, event.key, (t) =>
        t.error === event.error ? t : { ...t, error: event.error },
      );
    case 'draftChanged':
      return withThread(threads, event.key, (t) =>
        t.draft === event.draft ? t : { ...t, draft: event.draft },
      );
    case 'attachmentsChanged':
      return withThread(threads, event.key, (t) => ({ ...t, attachments: event.attachments }));
    case 'projectChanged':
      return withThread(threads, event.key, (t) => ({ ...t, projectTarget: event.projectTarget }));
    case 'projectDeleted': {
      const changed = Object.values(threads).filter((t) => t.projectTarget === event.projectId);
      if (changed.length === 0) return threads;
      const next = { ...threads };
      for (const thread of changed) next[thread.key] = { ...thread, projectTarget: 'unfiled' };
      return next;
    }
    case 'turnStarted':
      return withThread(threads, event.key, (t) => ({
        ...t,
        messages: [...t.messages, event.question, event.placeholder],
        draft: '',
        attachments: [],
        status: 'streaming',
        error: null,
        activeTurnId: event.placeholder.id,
        generationId: event.generationId,
      }));
    case 'steered':
      return withThread(threads, event.key, (t) => ({
        ...t,
        messages: [...t.messages, event.question],
        draft: '',
        attachments: [],
        error: null,
        composerResetEpoch: t.composerResetEpoch + 1,
      }));
    case 'turnAcknowledged':
      return withThread(threads, event.key, (t) => ({ ...t, activeTurnId: event.turnId ?? t.activeTurnId }));
    case 'answerChanged':
      return withThread(threads, event.key, (t) => ({
        ...t,
        messages: replaceMessage(t.messages, event.messageId, () => event.message),
      }));
    case 'turnFailed':
      return withThread(threads, event.key, (t) => ({
        ...t,
        status: 'error',
        error: event.error,
        ...endedTurn,
        messages: replaceMessage(t.messages, event.messageId, () => ({
          id: event.errorId,
          role: 'assistant',
          text: event.error,
          scene: event.scene,
        })),
      }));
    case 'turnStopped':
      return withThread(threads, event.key, (t) => ({
        ...t,
        status: 'cancelled',
        ...endedTurn,
        messages: replaceMessage(t.messages, event.messageId, stoppedAnswer),
      }));
    case 'turnEnded':
      return withThread(threads, event.key, (t) =>
        t.status === 'streaming' ? { ...t, status: 'idle', ...endedTurn } : t,
      );
    case 'turnDropped':
      // A turn stopped for a delete that then fails must not look as if it still ran.
      return withThread(threads, event.key, (t) =>
        t.status === 'streaming' ? { ...t, status: 'cancelled', ...endedTurn } : t,
      );
    case 'turnFinal':
      return withThread(threads, event.key, (t) => ({
        ...t,
        status: event.active ? 'idle' : 'done-unread',
        error: null,
        ...endedTurn,
        projectTarget: event.projectTarget,
        messages: event.messages,
      }));
    case 'conversationLoaded': {
      const existing = threads[event.key] ?? emptyThread(event.key, event.projectTarget);
      const status = existing.status === 'done-unread' ? 'idle' : existing.status;
      return {
        ...threads,
        [event.key]: {
          ...existing,
          conversationId: event.conversationId,
          projectTarget: event.projectTarget,
          messages: event.messages,
          status,
          error: status === 'error' ? existing.error : null,
        },
      };
    }
    case 'opened':
      return withThread(threads, event.key, (t) => ({
        ...t,
        projectTarget: event.projectTarget,
        status: t.status === 'done-unread' ? 'idle' : t.status,
      }));
    case 'documentsChanged':
      return withThread(threads, event.key, (t) => ({
        ...t,
        messages: replaceMessage(t.messages, event.messageId, (message) => ({
          ...message,
          generatedDocuments: event.documents,
        })),
      }));
  }
}
