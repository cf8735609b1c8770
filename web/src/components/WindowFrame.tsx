// The window frame: a full-window element with the drag strip on top.
import type { PointerEvent as ReactPointerEvent, ReactNode } from 'react';
import { desktopWindow } from '../platform/desktop';
import { isDesktopRuntime } from '../platform/runtime';

/** The attribute by which the shell knows a strip that moves the window. */
export const DRAG_REGION_ATTRIBUTE = 'data-drag-region';
const PRIMARY_BUTTON = 0;

/** A primary press on a drag strip moves the window; a browser has no window to move. */
export function startWindowDrag(event: ReactPointerEvent): void {
  if (event.button !== PRIMARY_BUTTON || !isDesktopRuntime()) return;
  event.preventDefault();
  desktopWindow.startDragging().catch(() => undefined);
}

export type WindowDrag = typeof startWindowDrag;

export function DragStrip({ className }: { className: string }) {
  return (
    <div
      className={className}
      aria-hidden="true"
      {...{ [DRAG_REGION_ATTRIBUTE]: '' }}
      onPointerDown={startWindowDrag}
    />
  );
}

export function WindowFrame({ signIn, children }: { signIn: boolean; children: ReactNode }) {
  return (
    <div className={signIn ? 'desktop auth-desktop' : 'desktop'}>
      <DragStrip className="window-drag-region" />
      {children}
    </div>
  );
}

export function BrandMark({ className }: { className?: string }) {
  return (
    <div className={className ? `brand-mark ${className}` : 'brand-mark'} role="img" aria-label="Murtavine">
      <img src="/favicon.svg" alt="" />
    </div>
  );
}
