// A long flat run of tree rows draws only the rows near the visible part of
// its scrolling column; the block keeps the height of all of them, so the
// scroll bar and the rows below it stay where they would be.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';

export const TREE_ROW_HEIGHT = 28;
/** Folders with more entries than this draw them windowed. */
export const WINDOWED_ROWS_FROM = 200;
const OVERSCAN_ROWS = 20;

function scrollParent(element: HTMLElement | null): HTMLElement | null {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

interface Range {
  start: number;
  end: number;
}

function visibleRange(block: HTMLElement, parent: HTMLElement | null, count: number): Range {
  const top = block.getBoundingClientRect().top;
  const viewTop = parent ? parent.getBoundingClientRect().top : 0;
  const viewHeight = parent ? parent.clientHeight : window.innerHeight;
  const from = Math.floor((viewTop - top) / TREE_ROW_HEIGHT) - OVERSCAN_ROWS;
  const to = Math.ceil((viewTop + viewHeight - top) / TREE_ROW_HEIGHT) + OVERSCAN_ROWS;
  return { start: Math.max(0, Math.min(count, from)), end: Math.max(0, Math.min(count, to)) };
}

export function WindowedRows<T>({
  items,
  renderRow,
}: {
  items: readonly T[];
  renderRow(item: T, index: number, top: number): ReactNode;
}) {
  const blockRef = useRef<HTMLLIElement>(null);
  const [range, setRange] = useState<Range>({ start: 0, end: Math.min(items.length, OVERSCAN_ROWS * 2) });

  useLayoutEffect(() => {
    const block = blockRef.current;
    if (block) setRange(visibleRange(block, scrollParent(block), items.length));
  }, [items.length]);

  useEffect(() => {
    const block = blockRef.current;
    if (!block) return;
    const parent = scrollParent(block);
    let frame: number | null = null;
    const update = () => {
      if (frame !== null) return;
      frame = window.requestAnimationFrame(() => {
        frame = null;
        const next = visibleRange(block, parent, items.length);
        setRange((current) => (current.start === next.start && current.end === next.end ? current : next));
      });
    };
    const target: HTMLElement | Window = parent ?? window;
    target.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    return () => {
      target.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
      if (frame !== null) window.cancelAnimationFrame(frame);
    };
  }, [items.length]);

  const rows: ReactNode[] = [];
  for (let index = range.start; index < range.end; index += 1) {
    rows.push(renderRow(items[index] as T, index, index * TREE_ROW_HEIGHT));
  }
  return (
    <li
      ref={blockRef}
      className="file-area-window"
      data-rows={items.length}
      style={{ height: items.length * TREE_ROW_HEIGHT }}
    >
      <ul className="file-area-children">{rows}</ul>
    </li>
  );
}
