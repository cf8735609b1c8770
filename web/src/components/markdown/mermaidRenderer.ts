import { mermaidSettings, type PageTheme } from './mermaidTheme';

type MermaidApi = (typeof import('mermaid'))['default'];

export interface RenderedDiagram {
  svg: string;
  bindFunctions?: ((element: Element) => void) | undefined;
}

let library: Promise<MermaidApi> | null = null;
let queue: Promise<unknown> = Promise.resolve();

/** Loads the diagram library once; a failed load is tried again by the next diagram. */
function loadMermaid(): Promise<MermaidApi> {
  library ??= import('mermaid').then(
    (module) => module.default,
    (error: unknown) => {
      library = null;
      throw error;
    },
  );
  return library;
}

/**
 * The library keeps one global configuration, so each diagram's settings are
 * applied right before its own render and renders run one at a time.
 */
export function renderDiagram(chart: string, diagramId: string, theme: PageTheme): Promise<RenderedDiagram> {
  const run = queue.then(async () => {
    const mermaid = await loadMermaid();
    mermaid.initialize(mermaidSettings(theme));
    try {
      const { svg, bindFunctions } = await mermaid.render(diagramId, chart.trim());
      return { svg, bindFunctions };
    } catch (error) {
      // A failed render leaves the library's scratch element, with its error graphic, at the
      // end of the page; the block shows its own error instead.
      document.getElementById(`d${diagramId}`)?.remove();
      throw error;
    }
  });
  queue = run.catch(() => undefined);
  return run;
}
