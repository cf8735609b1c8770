// Injected into the signed-in window before it loads: times one expand of a
// folder row, from the click until all its rows are in the DOM, or, for a
// windowed folder, until its block stands for all of them and the rows in view
// are drawn; and keeps the longest task the browser reports meanwhile.
interface KnowledgeTreeProbe {
  expand(label: string, rows: number): Promise<{ ms: number; longestTaskMs: number }>;
  collapse(label: string): Promise<void>;
}

declare global {
  interface Window {
    knowledgeTreeProbe: KnowledgeTreeProbe;
  }
}

let longestTaskMs = 0;
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) longestTaskMs = Math.max(longestTaskMs, entry.duration);
}).observe({ type: 'longtask', buffered: false });

function folderRow(label: string): HTMLButtonElement {
  const rows = document.querySelectorAll<HTMLButtonElement>(
    'section[aria-label="File areas"] button[aria-expanded]',
  );
  const row = Array.from(rows).find((button) => button.textContent === label);
  if (!row) throw new Error(`no folder row ${label}`);
  return row;
}

const leaves = () => document.querySelectorAll('section[aria-label="File areas"] .file-area-leaf').length;
function rowsShown(): number {
  const block = document.querySelector<HTMLElement>('section[aria-label="File areas"] .file-area-window');
  if (block && block.querySelector('.file-area-leaf')) return Number(block.dataset.rows);
  return leaves();
}
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

window.knowledgeTreeProbe = {
  async collapse(label) {
    const row = folderRow(label);
    if (row.getAttribute('aria-expanded') === 'true') row.click();
    while (leaves() > 0) await nextFrame();
    await nextFrame();
  },
  expand(label, rows) {
    return new Promise((resolve) => {
      longestTaskMs = 0;
      const start = performance.now();
      const observer = new MutationObserver(() => {
        if (rowsShown() < rows) return;
        const ms = performance.now() - start;
        observer.disconnect();
        // Tasks are reported once they end: wait a frame so the drawing one is counted.
        void nextFrame().then(() => resolve({ ms, longestTaskMs }));
      });
      observer.observe(document.body, { childList: true, subtree: true });
      folderRow(label).click();
    });
  },
};

export {};
