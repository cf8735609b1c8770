import { Maximize2 } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import { renderDiagram } from './mermaidRenderer';
import { nextDiagramId, pageTheme, type PageTheme } from './mermaidTheme';
import { MermaidViewer } from './MermaidViewer';

/** A chart that keeps changing (a streamed answer) is drawn once it has been still this long. */
export const MERMAID_SETTLE_MS = 250;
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

export function MermaidBlock({ chart }: { chart: string }) {
  const identity = useId();
  const theme = usePageTheme();
  const [state, setState] = useState<DiagramState>({ kind: 'loading' });
  const [viewerOpen, setViewerOpen] = useState(false);
  const diagramRef = useRef<HTMLDivElement>(null);
  const drawnChart = useRef<string | null>(null);

  useEffect(() => {
    let current = true;
    let frame = 0;
    setState({ kind: 'loading' });
    const draw = () => {
      drawnChart.current = chart;
      const diagramId = nextDiagramId(identity);
      renderDiagram(chart, diagramId, theme).then(
        ({ svg, bindFunctions }) => {
          if (!current) return;
          setState({ kind: 'rendered', svg });
          frame = requestAnimationFrame(() => {
            if (current && diagramRef.current) bindFunctions?.(diagramRef.current);
          });
        },
        (error: unknown) => {
          if (current) setState({ kind: 'error', message: errorMessage(error) });
        },
      );
    };
    // The first drawing and a theme change draw at once; a changed chart waits until it is still.
    const chartChanged = drawnChart.current !== null && drawnChart.current !== chart;
    const timer = chartChanged ? window.setTimeout(draw, MERMAID_SETTLE_MS) : 0;
    if (!chartChanged) draw();
    return () => {
      current = false;
      window.clearTimeout(timer);
      cancelAnimationFrame(frame);
    };
  }, [chart, identity, theme]);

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
