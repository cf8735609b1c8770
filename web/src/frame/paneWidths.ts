// The two resizable panes: where their widths are stored and how they clamp.
import { readStorage } from './storage';

export interface PaneWidthRule {
  storageKey: string;
  /** Read when the key is absent; never written. */
  fallbackKey: string | null;
  defaultWidth: number;
  /** Applied to a stored value on reading; none means used as read. */
  readClamp: readonly [number, number] | null;
  /** Limits while dragging, for the window's inner width. */
  dragClamp(innerWidth: number): readonly [number, number];
  /** The width from the pointer's horizontal position. */
  fromPointer(clientX: number, innerWidth: number): number;
  /** The custom property on the signed-in window that the drag writes. */
  property: string;
}

export const CHAT_SIDEBAR_MIN_WIDTH = 325;
export const CHAT_SIDEBAR_MAX_WIDTH = 500;
/** The chat column keeps this much room beside a dragged sidebar. */
const CHAT_SIDEBAR_ROOM = 520;
export const SIDEBAR_RAIL_WIDTH = 58;

export const DOCUMENT_READER_DEFAULT_WIDTH = 360;
export const DOCUMENT_READER_MIN_WIDTH = 280;
export const DOCUMENT_READER_MAX_WIDTH = 900;
const DOCUMENT_READER_ROOM = 420;

export const CHAT_SIDEBAR_PANE: PaneWidthRule = {
  storageKey: 'murtavine.chatSidebarWidth',
  fallbackKey: 'murtavine.sidebarWidth',
  defaultWidth: CHAT_SIDEBAR_MIN_WIDTH,
  readClamp: [CHAT_SIDEBAR_MIN_WIDTH, CHAT_SIDEBAR_MAX_WIDTH],
  dragClamp: (innerWidth) => [
    CHAT_SIDEBAR_MIN_WIDTH,
    Math.min(CHAT_SIDEBAR_MAX_WIDTH, Math.max(CHAT_SIDEBAR_MIN_WIDTH, innerWidth - CHAT_SIDEBAR_ROOM)),
  ],
  fromPointer: (clientX) => clientX,
  property: '--active-sidebar-width',
};

export const DOCUMENT_READER_PANE: PaneWidthRule = {
  storageKey: 'murtavine.documentReaderWidth',
  fallbackKey: null,
  defaultWidth: DOCUMENT_READER_DEFAULT_WIDTH,
  readClamp: null,
  dragClamp: (innerWidth) => [
    DOCUMENT_READER_MIN_WIDTH,
    Math.min(
      DOCUMENT_READER_MAX_WIDTH,
      Math.max(DOCUMENT_READER_MIN_WIDTH, innerWidth - DOCUMENT_READER_ROOM),
    ),
  ],
  fromPointer: (clientX, innerWidth) => innerWidth - clientX,
  property: '--document-reader-width',
};

export const clamp = (value: number, [min, max]: readonly [number, number]): number =>
  Math.min(max, Math.max(min, value));

/** A decimal number of pixels; blank or anything else is no number. */
function parseWidth(text: string | null): number | null {
  if (text === null || text.trim() === '') return null;
  const value = Number(text.trim());
  return Number.isFinite(value) ? value : null;
}

export function readPaneWidth(pane: PaneWidthRule): number {
  const primary = readStorage(pane.storageKey);
  // A present key decides, even when it holds no number.
  const text = primary !== null || pane.fallbackKey === null ? primary : readStorage(pane.fallbackKey);
  const value = parseWidth(text) ?? pane.defaultWidth;
  return pane.readClamp === null ? value : clamp(value, pane.readClamp);
}
