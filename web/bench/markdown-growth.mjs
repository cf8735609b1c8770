// Benchmark: a streamed 20,000-character answer drawn by MessageMarkdown in
// 400 steps of 50 characters. Prints p50/p95 from text change to commit, the
// long tasks seen, and the entry chunks' sizes with Mermaid kept out of them.
// Run: node bench/markdown-growth.mjs (from web/).
import { fileURLToPath } from 'node:url';
import { build, createServer } from 'vite';
import { chromium } from 'playwright-core';

// React as the program ships it: its development build adds checks per element
// that cost more than the work measured here.
process.env.NODE_ENV = 'production';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const CHROMIUM = process.env.MURTAVINE_CHROMIUM ?? '/usr/bin/chromium';
const PAGE = 'bench/markdown-growth/index.html';

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

async function measureGrowth() {
  const server = await createServer({
    root: WEB,
    mode: 'production',
    cacheDir: 'node_modules/.vite-bench',
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0 },
  });
  await server.listen();
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const page = await browser.newPage();
    const base = server.resolvedUrls.local[0];
    await page.goto(new URL(PAGE, base).href);
    await page.waitForFunction(() => 'benchResult' in window, null, { timeout: 300_000, polling: 500 });
    return await page.evaluate(() => window.benchResult);
  } finally {
    await browser.close();
    await server.close();
  }
}

async function entryChunks() {
  const result = await build({
    root: WEB,
    logLevel: 'error',
    build: {
      write: false,
      rollupOptions: { input: { app: `${WEB}index.html`, bench: `${WEB}${PAGE}` } },
    },
  });
  const output = (Array.isArray(result) ? result[0] : result).output;
  const chunks = new Map(output.filter((o) => o.type === 'chunk').map((c) => [c.fileName, c]));
  const isMermaid = (id) => /[\\/]node_modules[\\/]mermaid[\\/]/.test(id);
  const rows = [];
  for (const chunk of chunks.values()) {
    if (!chunk.isEntry) continue;
    // Everything the entry loads before it runs: itself and its static imports.
    const seen = new Set();
    const queue = [chunk.fileName];
    while (queue.length) {
      const name = queue.pop();
      if (seen.has(name)) continue;
      seen.add(name);
      queue.push(...(chunks.get(name)?.imports ?? []));
    }
    const loaded = [...seen].map((n) => chunks.get(n)).filter(Boolean);
    rows.push({
      entry: chunk.name,
      bytes: chunk.code.length,
      staticBytes: loaded.reduce((sum, c) => sum + c.code.length, 0),
      mermaidInEntry: loaded.some((c) => (c.moduleIds ?? Object.keys(c.modules ?? {})).some(isMermaid)),
      mermaidLazy: [...chunks.values()].some(
        (c) => !seen.has(c.fileName) && (c.moduleIds ?? Object.keys(c.modules ?? {})).some(isMermaid),
      ),
    });
  }
  return rows;
}

const growth = await measureGrowth();
const p50 = percentile(growth.times, 50);
const p95 = percentile(growth.times, 95);
const longest = growth.longTasks.length ? Math.max(...growth.longTasks) : 0;
console.log(`markdown-growth: ${growth.times.length} steps`);
console.log(`  text change to commit: p50 ${p50.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms (goal p95 <= 8 ms)`);
console.log(
  `  long tasks: ${growth.longTasks.length}, longest ${longest.toFixed(1)} ms (goal: none over 50 ms)`,
);
const slowest = growth.times
  .map((ms, i) => ({ ms, step: i + 1 }))
  .sort((a, b) => b.ms - a.ms)
  .slice(0, 8);
console.log(`  slowest steps: ${slowest.map((s) => `#${s.step} ${s.ms.toFixed(1)} ms`).join(', ')}`);
console.log(`  diagram drawn: ${growth.diagramDrawn}, citation buttons: ${growth.citationButtons}`);
for (const row of await entryChunks()) {
  console.log(
    `  entry ${row.entry}: ${(row.bytes / 1024).toFixed(1)} KiB, with static imports ${(row.staticBytes / 1024).toFixed(1)} KiB; ` +
      `mermaid in it: ${row.mermaidInEntry ? 'YES' : 'no'}; mermaid in a lazy chunk: ${row.mermaidLazy ? 'yes' : 'no'}`,
  );
}
