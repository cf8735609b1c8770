import { Maximize2 } from 'lucide-react';
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import { keepDrawnDiagram, releaseDrawnDiagram, takeDrawnDiagram } from './diagramCache';
import { renderDiagram, type RenderedDiagram } from './mermaidRenderer';
import { nextDiagramId, pageTheme, type PageTheme } from './mermaidTheme';
import { MermaidViewer } from './MermaidViewer';

/** A chart that keeps changing (a streamed answer) is drawn once it has been still this long. */
export const MERMAID_SETTLE_MS = 250;
/** A chart whose fence never closed is drawn once the answer has been still this long. */
export const OPEN_FENCE_STILL_MS = 2_000;
const DEFAULT_ERROR = 'Unable to render Mermaid diagram.';

type DiagramState =
  { kind: 'loading' } | { kind: 'rendered'; svg: string } | { kind: 'error'; message: string };

function usePageTheme(): PageTheme {
  const [theme, setTheme] = useState<PageTheme>(pageTheme);
  useEffect(() => {
    const observer = new MutationObserver(() => setTheme(pageTheme()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    setTheme(pageTheme());
    return () => observer.disconnect();
  }, []);
  return theme;
}

function errorMessage(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message || DEFAULT_ERROR;
}

const LOADING: DiagramState = { kind: 'loading' };
const stayLoading = (state: DiagramState) => (state.kind === 'loading' ? state : LOADING);

/** `open`: the chart's code fence has not closed yet, so the chart may still grow. */
export function MermaidBlock({ chart, open = false }: { chart: string; open?: boolean }) {
  const identity = useId();
  const theme = usePageTheme();
  const [state, setState] = useState<DiagramState>(LOADING);
  const [viewerOpen, setViewerOpen] = useState(false);
  const diagramRef = useRef<HTMLDivElement>(null);
  const drawnChart = useRef<string | null>(null);

  // A layout effect: a block that goes lets go of its drawing before one that comes in the
  // same commit looks for it, and a drawing taken over shows in the first paint.
  useLayoutEffect(() => {
    let current = true;
    let frame = 0;
    let timer = 0;
    let shown: RenderedDiagram | null = null;
    const cleanup = () => {
      current = false;
      window.clearTimeout(timer);
      cancelAnimationFrame(frame);
      if (shown) releaseDrawnDiagram(chart, theme, shown);
    };
    const show = (diagram: RenderedDiagram) => {
      shown = diagram;
      setState({ kind: 'rendered', svg: diagram.svg });
      frame = requestAnimationFrame(() => {
        if (current && diagramRef.current) diagram.bindFunctions?.(diagramRef.current);
      });
    };
    const taken = takeDrawnDiagram(chart, theme);
    if (taken) {
      drawnChart.current = chart;
      show(taken);
      return cleanup;
    }
    setState(stayLoading);
    const draw = () => {
      drawnChart.current = chart;
      const diagramId = nextDiagramId(identity);
      renderDiagram(chart, diagramId, theme).then(
        (diagram) => {
          if (!current) return;
          keepDrawnDiagram(chart, theme, diagram);
          show(diagram);
        },
        (error: unknown) => {
          if (current) setState({ kind: 'error', message: errorMessage(error) });
        },
      );
    };
    // The first drawing and a theme change draw at once; a changed chart waits until it is
    // still, and a chart whose fence is open until it closes (or the answer stopped short).
    const chartChanged = drawnChart.current !== null && drawnChart.current !== chart;
    const wait = open ? OPEN_FENCE_STILL_MS : chartChanged ? MERMAID_SETTLE_MS : 0;
    if (wait > 0) timer = window.setTimeout(draw, wait);
    else draw();
    return cleanup;
  }, [chart, identity, theme, open]);

  if (state.kind === 'loading') {
    return <div className="mermaid-diagram mermaid-diagram--loading">Rendering diagram…</div>;
  }
  if (state.kind === 'error') {
    return (
      <div className="mermaid-diagram mermaid-diagram--error">
        <p>Unable to render Mermaid diagram: {state.message}</p>
        <pre>
          <code>{chart}</code>
        </pre>
      </div>
    );
  }
  return (
    <div className="mermaid-diagram-shell">
      <button
        type="button"
        className="mermaid-diagram-expand"
        aria-label="Expand Mermaid diagram"
        onClick={() => setViewerOpen(true)}
      >
        <Maximize2 size={15} aria-hidden="true" />
      </button>
      {/* Mermaid's own output in its strict security mode; answer text never goes here. */}
      <div ref={diagramRef} className="mermaid-diagram" dangerouslySetInnerHTML={{ __html: state.svg }} />
      {viewerOpen ? <MermaidViewer svg={state.svg} onClose={() => setViewerOpen(false)} /> : null}
    </div>
  );
}
