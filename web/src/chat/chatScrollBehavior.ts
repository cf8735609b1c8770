import { readStorage, removeStorage, writeStorage } from '../platform/storage';

export const CHAT_SCROLL_BEHAVIOR_KEY = 'murtavine.chatScrollBehavior.v1';
export type ChatScrollBehavior = 'snap-to-top' | 'stream-in-view';

export function readChatScrollBehavior(): ChatScrollBehavior {
  const stored = readStorage(CHAT_SCROLL_BEHAVIOR_KEY);
  if (stored === 'snap-to-top' || stored === 'stream-in-view') return stored;
  if (stored !== null) removeStorage(CHAT_SCROLL_BEHAVIOR_KEY);
  return 'stream-in-view';
}

export function storeChatScrollBehavior(value: ChatScrollBehavior): void {
  writeStorage(CHAT_SCROLL_BEHAVIOR_KEY, value);
}
