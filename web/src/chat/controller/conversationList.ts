// The sidebar's conversation list: summaries from the service, placeholders
// for chats the service has not named yet, newest first.
import type { ChatConversation, ChatViewMessage } from '../types';
import type { ChatConversationSummary } from '../sidebar/types';
import type { ChatThreads } from './chatThreads';

export const NEW_CHAT_TITLE = 'New chat';
const TITLE_LIMIT = 80;
const TITLE_CUT = 77;
const LOCAL_MESSAGE_ID = /^local-(\d+)$/;

export function placeholderTitle(prompt: string): string {
  const text = prompt.replace(/\s+/g, ' ').trim();
  if (text === '') return NEW_CHAT_TITLE;
  if (text.length <= TITLE_LIMIT) return text;
  return `${text.slice(0, TITLE_CUT).trimEnd()}...`;
}

const updatedMs = (summary: ChatConversationSummary): number => {
  const ms = Date.parse(summary.updated_at ?? '');
  return Number.isNaN(ms) ? 0 : ms;
};

export function sortNewestFirst(list: ChatConversationSummary[]): ChatConversationSummary[] {
  return [...list].sort((a, b) => updatedMs(b) - updatedMs(a));
}

/** Puts a summary first in place of any entry with its id (or with one of the extra ids), then sorts. */
export function upsertConversationSummary(
  list: ChatConversationSummary[],
  summary: ChatConversationSummary,
  alsoDrop: readonly string[] = [],
): ChatConversationSummary[] {
  const kept = list.filter((entry) => entry.id !== summary.id && !alsoDrop.includes(entry.id));
  return sortNewestFirst([summary, ...kept]);
}

/** The list entry of a loaded conversation: its record without the messages. */
export function summaryOf(conversation: ChatConversation): ChatConversationSummary {
  const summary: ChatConversationSummary = { ...conversation };
  delete summary.messages;
  return summary;
}

export function placeholderSummary(
  id: string,
  projectTarget: string | null,
  prompt: string,
  atMs: number,
): ChatConversationSummary {
  const at = new Date(atMs).toISOString();
  return {
    id,
    project_id: projectTarget === 'unfiled' ? null : projectTarget,
    title: placeholderTitle(prompt),
    created_at: at,
    updated_at: at,
  };
}

/** The first user message of a chat and when it was sent, when its id still tells. */
export function firstUserPrompt(
  messages: readonly ChatViewMessage[],
): { text: string; atMs: number | null } | null {
  const first = messages.find((message) => message.role === 'user');
  if (!first) return null;
  const local = LOCAL_MESSAGE_ID.exec(first.id);
  return { text: first.text, atMs: local ? Number(local[1]) : null };
}

/** The list with a placeholder for each chat the service has not named yet. */
export function withPlaceholders(
  conversations: ChatConversationSummary[],
  threads: ChatThreads,
): ChatConversationSummary[] {
  const ids = new Set(conversations.map((c) => c.id));
  const placeholders: ChatConversationSummary[] = [];
  for (const thread of Object.values(threads)) {
    if (thread.conversationId !== null || ids.has(thread.key)) continue;
    const first = firstUserPrompt(thread.messages);
    if (!first) continue;
    placeholders.push(
      placeholderSummary(thread.key, thread.projectTarget, first.text, first.atMs ?? Date.now()),
    );
  }
  return placeholders.length === 0 ? conversations : sortNewestFirst([...placeholders, ...conversations]);
}

/** The badge of each chat that has one: streaming, an unread answer or an error. */
export function sidebarStatuses(threads: ChatThreads): Record<string, 'streaming' | 'done-unread' | 'error'> {
  const statuses: Record<string, 'streaming' | 'done-unread' | 'error'> = {};
  for (const thread of Object.values(threads)) {
    if (thread.status === 'streaming' || thread.status === 'done-unread' || thread.status === 'error') {
      statuses[thread.key] = thread.status;
    }
  }
  return statuses;
}
