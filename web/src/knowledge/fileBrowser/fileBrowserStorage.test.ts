import { afterEach, describe, expect, it } from 'vitest';
import { readPaneWidth } from '../../components/resizableWidth';
import {
  readScrollOffset,
  readSelectedHint,
  readSelectedPath,
  SELECTED_HINT_KEY,
  SELECTED_PATH_KEY,
  storeSelection,
  TREE_SCROLL_KEY,
  TREE_WIDTH_KEY,
  treeWidthDragClamp,
  treeWidthRule,
} from './fileBrowserStorage';

afterEach(() => window.sessionStorage.clear());

describe('tree column width', () => {
  it.each([
    [1400, [240, 520]],
    [800, [240, 440]],
    [500, [240, 240]],
    [300, [240, 240]],
  ])('a page %i px wide drags within %j', (pageWidth, expected) => {
    expect(treeWidthDragClamp(pageWidth)).toEqual(expected);
  });

  it.each([
    [null, 320],
    ['100', 240],
    ['700', 520],
    ['400', 400],
    ['wide', 320],
  ])('stored %j reads as %i', (stored, expected) => {
    if (stored !== null) window.localStorage.setItem(TREE_WIDTH_KEY, stored);
    expect(readPaneWidth(treeWidthRule(() => null))).toBe(expected);
  });

  it('measures the pointer from the page, not the window', () => {
    const page = document.createElement('div');
    page.getBoundingClientRect = () => ({ left: 72, width: 500 }) as DOMRect;
    const rule = treeWidthRule(() => page);
    expect(rule.fromPointer(372, 1200)).toBe(300);
    expect(rule.dragClamp(1200)).toEqual([240, 240]);
  });
});

describe('stored selection and offsets', () => {
  it('keeps the selection in session storage and clears a local copy on every read and write', () => {
    window.localStorage.setItem(SELECTED_PATH_KEY, 'old.md');
    expect(readSelectedPath()).toBeNull();
    expect(window.localStorage.getItem(SELECTED_PATH_KEY)).toBeNull();
    window.localStorage.setItem(SELECTED_PATH_KEY, 'old.md');
    storeSelection('~/raw/a.png', { type: 'file_asset', contentType: 'image/png' });
    expect(window.localStorage.getItem(SELECTED_PATH_KEY)).toBeNull();
    expect(readSelectedPath()).toBe('~/raw/a.png');
    expect(readSelectedHint()).toEqual({ type: 'file_asset', contentType: 'image/png' });
    storeSelection('~/raw/b.md', null);
    expect(window.sessionStorage.getItem(SELECTED_HINT_KEY)).toBeNull();
  });

  it.each(['{', '"text"', 'null', '{"contentType":"x"}'])('an unreadable hint %j is no hint', (text) => {
    window.sessionStorage.setItem(SELECTED_HINT_KEY, text);
    expect(readSelectedHint()).toBeNull();
  });

  it.each([
    ['120', 120],
    ['0', null],
    ['-5', null],
    ['Infinity', null],
    ['NaN', null],
    ['', null],
    ['12.5', 12.5],
  ])('offset %j reads as %j', (stored, expected) => {
    window.localStorage.setItem(TREE_SCROLL_KEY, stored);
    expect(readScrollOffset(TREE_SCROLL_KEY)).toBe(expected);
  });
});
