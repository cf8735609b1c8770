// markdown-growth: MessageMarkdown drawing a 20,000-character answer in 400 steps
// of 50 characters; p50/p95 from text change to commit, long tasks, and the entry
// chunks' sizes with Mermaid kept out of them. Served by its own Vite server with
// React's production build: the development build's per-element checks would
// outweigh the work measured.
import path from 'node:path';
import { build } from 'vite';
import { percentile, startProductionDevServer } from './support.mjs';

const PAGE = 'bench/pages/markdown-growth.html';

async function entryChunks(webDir) {
  const result = await build({
    root: webDir,
    configFile: path.join(webDir, 'vite.config.ts'),
    logLevel: 'error',
    build: {
      write: false,
      rollupOptions: { input: { app: path.join(webDir, 'index.html'), bench: path.join(webDir, PAGE) } },
    },
  });
  const output = (Array.isArray(result) ? result[0] : result).output;
  const chunks = new Map(output.filter((o) => o.type === 'chunk').map((c) => [c.fileName, c]));
  const hasMermaid = (chunk) =>
    (chunk.moduleIds ?? Object.keys(chunk.modules ?? {})).some((id) =>
      /[\\/]node_modules[\\/]mermaid[\\/]/.test(id),
    );
  const entries = {};
  for (const chunk of chunks.values()) {
    if (!chunk.isEntry) continue;
    // What the entry loads before it runs: itself and its static imports.
    const seen = new Set();
    const queue = [chunk.fileName];
    while (queue.length) {
      const name = queue.pop();
      if (seen.has(name)) continue;
      seen.add(name);
      queue.push(...(chunks.get(name)?.imports ?? []));
    }
    const loaded = [...seen].map((n) => chunks.get(n)).filter(Boolean);
    entries[chunk.name] = {
      entryKiB: +(chunk.code.length / 1024).toFixed(1),
      withStaticImportsKiB: +(loaded.reduce((sum, c) => sum + c.code.length, 0) / 1024).toFixed(1),
      mermaidInEntry: loaded.some(hasMermaid),
      mermaidInLazyChunk: [...chunks.values()].some((c) => !seen.has(c.fileName) && hasMermaid(c)),
    };
  }
  return entries;
}

export async function markdownGrowth({ page, webDir, port }) {
  const vite = await startProductionDevServer(webDir, port);
  let growth;
  try {
    await page.goto(`http://127.0.0.1:${port}/${PAGE}`);
    await page.waitForFunction(() => typeof window.runMarkdownGrowth === 'function');
    growth = await page.evaluate(() => window.runMarkdownGrowth());
  } finally {
    await vite.close();
  }
  const slowest = growth.times
    .map((ms, i) => ({ step: i + 1, ms: +ms.toFixed(1) }))
    .sort((a, b) => b.ms - a.ms)
    .slice(0, 5);
  return {
    steps: growth.times.length,
    p50Ms: +percentile(growth.times, 50).toFixed(2),
    p95Ms: +percentile(growth.times, 95).toFixed(2),
    slowest,
    longTasks: growth.longTasks.length,
    longestTaskMs: growth.longTasks.length ? Math.max(...growth.longTasks) : 0,
    diagramDrawn: growth.diagramDrawn,
    citationButtons: growth.citationButtons,
    entries: await entryChunks(webDir),
    goal: { p95Ms: 8, longestTaskMs: 50 },
  };
}
