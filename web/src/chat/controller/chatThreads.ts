// One thread per chat key, and the keys themselves.
import type { ChatViewMessage } from '../types';
import type { ComposerAttachment } from '../view/composerAttachments';
import { ownEntry } from '../ownEntry';

export type ChatThreadStatus = 'idle' | 'streaming' | 'done-unread' | 'error' | 'cancelled';

export interface ChatThread {
  key: string;
  conversationId: string | null;
  projectTarget: string | null;
  messages: ChatViewMessage[];
  draft: string;
  attachments: ComposerAttachment[];
  status: ChatThreadStatus;
  error: string | null;
  activeTurnId: string | null;
  generationId: string | null;
  composerResetEpoch: number;
}

export type ChatThreads = Record<string, ChatThread>;

export const LOCAL_KEY_PREFIX = 'local:';
export const CONVERSATION_KEY_PREFIX = 'conversation:';

/** A chat started in this window keeps its local key for life. */
export function newLocalChatKey(): string {
  const uuid =
    typeof globalThis.crypto?.randomUUID === 'function' ? globalThis.crypto.randomUUID() : String(Date.now());
  return `${LOCAL_KEY_PREFIX}${uuid}`;
}

export const isLocalChatKey = (key: string): boolean => key.startsWith(LOCAL_KEY_PREFIX);

export function emptyThread(key: string, projectTarget: string | null = null): ChatThread {
  return {
    key,
    conversationId: null,
    projectTarget,
    messages: [],
    draft: '',
    attachments: [],
    status: 'idle',
    error: null,
    activeTurnId: null,
    generationId: null,
    composerResetEpoch: 0,
  };
}

/** The key of a conversation: the recorded one, a thread bound to it, else a fresh "conversation:" key. */
export function keyForConversation(
  conversationId: string,
  conversationIdToKey: Readonly<Record<string, string>>,
  threads: ChatThreads,
): string {
  const recorded = ownEntry(conversationIdToKey, conversationId);
  if (recorded !== undefined) return recorded;
  const bound = Object.values(threads).find((thread) => thread.conversationId === conversationId);
  return bound ? bound.key : `${CONVERSATION_KEY_PREFIX}${conversationId}`;
}
