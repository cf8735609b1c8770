// A long conversation draws only the messages near what the reader sees: its tail when
// it opens, more above as the reader scrolls up, and while the list follows the answer,
// the messages far above the bottom are let go. Short conversations are drawn whole.

/** Conversations up to this many messages are drawn whole. */
export const WINDOW_FROM_MESSAGES = 24;
/** Messages drawn from the end when a long conversation opens, before the list is measured. */
export const FIRST_DRAWN_MESSAGES = 6;
/** Messages added above at a time, when the drawn ones do not fill the list or the reader nears the top. */
export const MORE_DRAWN_MESSAGES = 6;
/** Drawn content the list keeps, in heights of the list: the view and what lies just above it. */
export const FILL_SCREENS = 1.5;
/** While following the answer, drawn content above the bottom kept, in heights of the list. */
export const KEEP_SCREENS = 3;

export interface MessageWindow {
  chat: string | null;
  /** Messages in the conversation when the window was last set. */
  total: number;
  /** Index of the first drawn message. */
  start: number;
}

export function openedWindow(chat: string | null, total: number): MessageWindow {
  return { chat, total, start: total > WINDOW_FROM_MESSAGES ? total - FIRST_DRAWN_MESSAGES : 0 };
}

/**
 * The window for the conversation as it is now: a new chat, or a chat whose messages have
 * just arrived, opens at its tail; new messages are drawn below what is drawn; when messages
 * go, at least the first few from the end stay drawn.
 */
export function currentWindow(window: MessageWindow, chat: string | null, total: number): MessageWindow {
  if (window.chat !== chat || (window.total === 0 && total > 0)) return openedWindow(chat, total);
  if (window.total === total) return window;
  if (total <= WINDOW_FROM_MESSAGES) return { chat, total, start: 0 };
  return { chat, total, start: Math.min(window.start, total - FIRST_DRAWN_MESSAGES) };
}

/** The window with `count` more messages drawn above. */
export function widened(window: MessageWindow, count = MORE_DRAWN_MESSAGES): MessageWindow {
  return { ...window, start: Math.max(0, window.start - count) };
}

/**
 * While the list follows the answer: the index, among the drawn articles, of the first one
 * that reaches into the kept height above the bottom; those before it may be let go.
 */
export function firstKept(
  articles: readonly { top: number; bottom: number }[],
  contentBottom: number,
  keptHeight: number,
): number {
  const from = contentBottom - keptHeight;
  const index = articles.findIndex((article) => article.bottom >= from);
  return index < 0 ? 0 : index;
}
