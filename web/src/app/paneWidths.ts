// The two resizable panes: where their widths are stored and how they clamp.
import type { PaneWidthRule } from '../components/resizableWidth';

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
