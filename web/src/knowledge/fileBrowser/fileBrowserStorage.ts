// What the file browser remembers: the selection for this window session,
// scroll offsets and the tree column's width across restarts. A store that
// throws counts as empty and a refused write is dropped.
import { clamp, type PaneWidthRule } from '../../components/resizableWidth';
import { readStorage, removeStorage, writeStorage } from '../../platform';

export const SELECTED_PATH_KEY = 'murtavine.fileBrowser.selectedPath.v1';
export const SELECTED_HINT_KEY = 'murtavine.fileBrowser.selectedHint.v1';
export const TREE_SCROLL_KEY = 'murtavine.fileBrowser.treeScrollTop.v1';
export const DOCUMENT_SCROLL_KEY = 'murtavine.fileBrowser.documentScrollTop.v1';
export const TREE_WIDTH_KEY = 'murtavine.fileBrowser.treeWidth.v1';

export const TREE_WIDTH_DEFAULT = 320;
export const TREE_WIDTH_MIN = 240;
export const TREE_WIDTH_MAX = 520;
/** The document column keeps at least this much of the page. */
export const DOCUMENT_MIN_WIDTH = 360;

export interface OpenHint {
  type: string;
  contentType: string | null;
}

function session(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

const sessionRead = (key: string): string | null => {
  try {
    return session()?.getItem(key) ?? null;
  } catch {
    return null;
  }
};
const sessionWrite = (key: string, value: string | null) => {
  try {
    if (value === null) session()?.removeItem(key);
    else session()?.setItem(key, value);
  } catch {
    // A refused write only loses the selection after a reload.
  }
};

/** The selection lives per window session; an older copy in local storage is cleared on sight. */
export function readSelectedPath(): string | null {
  removeStorage(SELECTED_PATH_KEY);
  return sessionRead(SELECTED_PATH_KEY);
}

export function readSelectedHint(): OpenHint | null {
  const text = sessionRead(SELECTED_HINT_KEY);
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== 'object') return null;
    const record = value as Record<string, unknown>;
    if (typeof record.type !== 'string') return null;
    return {
      type: record.type,
      contentType: typeof record.contentType === 'string' ? record.contentType : null,
    };
  } catch {
    return null;
  }
}

export function storeSelection(path: string, hint: OpenHint | null): void {
  removeStorage(SELECTED_PATH_KEY);
  sessionWrite(SELECTED_PATH_KEY, path);
  sessionWrite(SELECTED_HINT_KEY, hint === null ? null : JSON.stringify(hint));
}

export function clearSelectedHint(): void {
  sessionWrite(SELECTED_HINT_KEY, null);
}

/** A stored offset counts only as a finite number above 0. */
export function readScrollOffset(key: string): number | null {
  const text = readStorage(key);
  if (text === null || text.trim() === '') return null;
  const value = Number(text);
  return Number.isFinite(value) && value > 0 ? value : null;
}

export function storeScrollOffset(key: string, value: number): void {
  writeStorage(key, String(value));
}

export function treeWidthDragClamp(pageWidth: number): readonly [number, number] {
  return [TREE_WIDTH_MIN, Math.min(TREE_WIDTH_MAX, Math.max(TREE_WIDTH_MIN, pageWidth - DOCUMENT_MIN_WIDTH))];
}

/** The tree column's width rule, measured against the page element rather than the window. */
export function treeWidthRule(page: () => HTMLElement | null): PaneWidthRule {
  const rect = () => page()?.getBoundingClientRect() ?? null;
  return {
    storageKey: TREE_WIDTH_KEY,
    fallbackKey: null,
    defaultWidth: TREE_WIDTH_DEFAULT,
    readClamp: [TREE_WIDTH_MIN, TREE_WIDTH_MAX],
    dragClamp: (innerWidth) => treeWidthDragClamp(rect()?.width ?? innerWidth),
    fromPointer: (clientX) => clientX - (rect()?.left ?? 0),
    property: '--file-browser-tree-width',
  };
}

export const clampTreeWidth = (value: number, pageWidth: number) =>
  clamp(value, treeWidthDragClamp(pageWidth));
