import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';

/** How far beyond the visible part of its scroller a window starts drawing, before it is seen. */
const NEAR_MARGIN = '100% 0px';

/** A window's height before it has been drawn (after that, its drawn height is kept). */
export function estimatedWindowHeight(text: string): number {
  return Math.round(text.length * 0.8);
}

function scrollingAncestor(element: Element): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll') return node;
  }
  return null;
}

/**
 * One window of a very large answer. Unless it is drawn at once, a window is drawn when it comes
 * near what its scroller shows, and stays drawn; until then it only holds its estimated height.
 * Windows out of sight also skip style, layout and paint.
 */
export function AnswerWindowFrame({
  estimate,
  drawAtOnce,
  children,
}: {
  estimate: number;
  drawAtOnce: boolean;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement | null>(null);
  const [near, setNear] = useState(drawAtOnce);
  if (drawAtOnce && !near) setNear(true);
  // Its scroller, and where the frame ended in the viewport just before it was drawn.
  const before = useRef<{ scroller: HTMLElement; bottom: number } | null>(null);

  useEffect(() => {
    const frame = ref.current;
    if (near || !frame) return undefined;
    if (typeof IntersectionObserver !== 'function') {
      setNear(true);
      return undefined;
    }
    const scroller = scrollingAncestor(frame);
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        if (scroller) before.current = { scroller, bottom: frame.getBoundingClientRect().bottom };
        setNear(true);
      },
      { root: scroller, rootMargin: NEAR_MARGIN },
    );
    observer.observe(frame);
    return () => observer.disconnect();
  }, [near]);

  // Drawn above what the reader sees, its real height must not move what they read.
  useLayoutEffect(() => {
    const drawnFrom = before.current;
    before.current = null;
    const frame = ref.current;
    if (!near || !drawnFrom || !frame) return;
    const { scroller, bottom } = drawnFrom;
    if (bottom > scroller.getBoundingClientRect().top) return;
    scroller.scrollTop += frame.getBoundingClientRect().bottom - bottom;
  }, [near]);

  return (
    <div
      ref={ref}
      className="answer-window"
      style={near ? { containIntrinsicSize: `auto ${estimate}px` } : { height: estimate }}
    >
      {near ? children : null}
    </div>
  );
}
