// Drawn diagrams by chart and theme, handed from a block that goes to one that comes in the
// same commit (a finished answer is drawn again in another place). The library's output
// carries the diagram's id, so one drawing is shown by one block at a time.
import type { RenderedDiagram } from './mermaidRenderer';
import type { PageTheme } from './mermaidTheme';

interface Entry {
  diagram: RenderedDiagram;
  shown: boolean;
}

const drawn = new Map<string, Entry>();

const keyOf = (chart: string, theme: PageTheme) => `${theme}\n${chart}`;

/** A drawing of this chart that no block shows now, taken for the caller. */
export function takeDrawnDiagram(chart: string, theme: PageTheme): RenderedDiagram | null {
  const entry = drawn.get(keyOf(chart, theme));
  if (!entry || entry.shown) return null;
  entry.shown = true;
  return entry.diagram;
}

/** Records a drawing that the caller now shows. */
export function keepDrawnDiagram(chart: string, theme: PageTheme, diagram: RenderedDiagram): void {
  const key = keyOf(chart, theme);
  if (drawn.get(key)?.shown) return;
  drawn.set(key, { diagram, shown: true });
}

/** The caller no longer shows the drawing; it stays for a block that comes in the same commit. */
export function releaseDrawnDiagram(chart: string, theme: PageTheme, diagram: RenderedDiagram): void {
  const key = keyOf(chart, theme);
  const entry = drawn.get(key);
  if (entry?.diagram !== diagram) return;
  entry.shown = false;
  queueMicrotask(() => {
    if (drawn.get(key) === entry && !entry.shown) drawn.delete(key);
  });
}
