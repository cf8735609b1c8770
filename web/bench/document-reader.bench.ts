// Injected into the signed-in window before it loads: times one open of a
// document from the reader's folder explorer, from the click until the
// document's last paragraph is in the DOM, and keeps the longest task the
// browser reports meanwhile.
interface DocumentReaderProbe {
  open(name: string, lastText: string): Promise<{ ms: number; longestTaskMs: number }>;
}

declare global {
  interface Window {
    documentReaderProbe: DocumentReaderProbe;
  }
}

let longestTaskMs = 0;
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) longestTaskMs = Math.max(longestTaskMs, entry.duration);
}).observe({ type: 'longtask', buffered: false });

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

function explorerEntry(name: string): HTMLButtonElement {
  const rows = document.querySelectorAll<HTMLButtonElement>('.folder-explorer button.folder-explorer-row');
  const row = Array.from(rows).find((button) => button.textContent === name);
  if (!row) throw new Error(`no explorer entry ${name}`);
  return row;
}

function lastParagraphShown(lastText: string): boolean {
  const paragraphs = document.querySelectorAll('.document-reader-markdown p');
  return paragraphs.length > 0 && paragraphs[paragraphs.length - 1]?.textContent === lastText;
}

window.documentReaderProbe = {
  open(name, lastText) {
    return new Promise((resolve) => {
      longestTaskMs = 0;
      const start = performance.now();
      const observer = new MutationObserver(() => {
        if (!lastParagraphShown(lastText)) return;
        const ms = performance.now() - start;
        observer.disconnect();
        // Tasks are reported once they end: wait a frame so the drawing one is counted.
        void nextFrame().then(() => resolve({ ms, longestTaskMs }));
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
      explorerEntry(name).click();
    });
  },
};

export {};
