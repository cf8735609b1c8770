// A pane width that follows a pointer drag. While dragging, the width goes
// straight to a custom property at most once per animation frame; React draws
// only when the drag starts and ends, and storage is written once at the end.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type RefObject,
} from 'react';
import { readStorage, writeStorage } from '../platform/storage';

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

export interface ResizableWidthState {
  width: number;
  resizing: boolean;
  startResize(event: ReactPointerEvent): void;
}

export function useResizableWidth(
  pane: PaneWidthRule,
  target: RefObject<HTMLElement | null>,
  enabled = true,
): ResizableWidthState {
  const [width, setWidth] = useState(() => readPaneWidth(pane));
  const [resizing, setResizing] = useState(false);
  const drag = useRef<{ value: number; frame: number | null; stop: () => void } | null>(null);

  const valueAt = useCallback(
    (clientX: number) => {
      const innerWidth = window.innerWidth;
      return clamp(pane.fromPointer(clientX, innerWidth), pane.dragClamp(innerWidth));
    },
    [pane],
  );

  const schedule = useCallback(() => {
    const current = drag.current;
    if (!current || current.frame !== null) return;
    current.frame = window.requestAnimationFrame(() => {
      if (drag.current !== current) return;
      current.frame = null;
      target.current?.style.setProperty(pane.property, `${current.value}px`);
    });
  }, [pane, target]);

  const startResize = useCallback(
    (event: ReactPointerEvent) => {
      if (!enabled || drag.current) return;
      event.preventDefault();
      const onMove = (move: PointerEvent) => {
        if (!drag.current) return;
        drag.current.value = valueAt(move.clientX);
        schedule();
      };
      const onEnd = () => {
        const current = drag.current;
        if (!current) return;
        current.stop();
        drag.current = null;
        if (current.frame !== null) window.cancelAnimationFrame(current.frame);
        setWidth(current.value);
        setResizing(false);
        writeStorage(pane.storageKey, String(current.value));
      };
      const stop = () => {
        window.removeEventListener('pointermove', onMove);
        window.removeEventListener('pointerup', onEnd);
        window.removeEventListener('pointercancel', onEnd);
      };
      drag.current = { value: valueAt(event.clientX), frame: null, stop };
      window.addEventListener('pointermove', onMove);
      window.addEventListener('pointerup', onEnd);
      window.addEventListener('pointercancel', onEnd);
      setResizing(true);
      schedule();
    },
    [enabled, schedule, pane, valueAt],
  );

  // A pane that goes away mid-drag leaves no listener or frame behind.
  useEffect(
    () => () => {
      const current = drag.current;
      if (!current) return;
      current.stop();
      if (current.frame !== null) window.cancelAnimationFrame(current.frame);
      drag.current = null;
    },
    [],
  );

  return { width, resizing, startResize };
}
