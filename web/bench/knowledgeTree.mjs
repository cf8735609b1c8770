// knowledge-tree-2000: the signed-in window (production build) on the Files
// screen expands a folder of 2,000 entries ten times, collapsed between, each
// expand reading the folder anew; from the click to the 2,000th row in the DOM.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { transformWithOxc } from 'vite';
import { serveProductionBuild } from './knowledgeEventReplay.mjs';

const ROWS = 2_000;
const RUNS = 10;
const PROBE = 'bench/knowledge-tree.bench.ts';

async function control(base, name, body) {
  const res = await fetch(`${base}/__control/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(10_000),
  });
  if (!res.ok) throw new Error(`control ${name} failed: ${res.status}`);
  return res.json();
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];

export async function knowledgeTree({ page, service, webDir, port }) {
  const server = await serveProductionBuild(webDir, port);
  try {
    await control(service.url, 'knowledge/tree', { path: 'workspace', count: ROWS });
    const probe = await transformWithOxc(await readFile(path.join(webDir, PROBE), 'utf8'), PROBE);
    await page.addInitScript({ content: `(() => {${probe.code.replace(/export\s*\{\s*\};?/, '')}})();` });
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.getByLabel('Murtavine URL').fill(service.url);
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByLabel('Email').fill('ada@example.test');
    await page.getByLabel('Password').fill('correct-horse');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('region', { name: 'Murtavine intelligence hub' }).waitFor();
    await page.goto(`http://127.0.0.1:${port}/files`);
    await page.getByRole('region', { name: 'File areas' }).waitFor();

    const runs = [];
    // One expand first warms the code paths; it is not counted.
    for (let i = 0; i <= RUNS; i += 1) {
      await page.evaluate(() => window.knowledgeTreeProbe.collapse('Workspace'));
      const run = await page.evaluate((rows) => window.knowledgeTreeProbe.expand('Workspace', rows), ROWS);
      if (i > 0) runs.push(run);
    }
    const times = runs.map((r) => r.ms).sort((a, b) => a - b);
    const result = {
      rows: ROWS,
      runs: RUNS,
      medianMs: Math.round(percentile(times, 0.5)),
      p95Ms: Math.round(percentile(times, 0.95)),
      longestTaskMs: Math.round(Math.max(...runs.map((r) => r.longestTaskMs))),
      goal: { p95Ms: 300, longestTaskMs: 200 },
    };
    process.stdout.write(
      `BENCH knowledge-tree-2000 median_ms=${result.medianMs} p95_ms=${result.p95Ms} longest_task_ms=${result.longestTaskMs}\n`,
    );
    return result;
  } finally {
    await new Promise((resolve) => server.httpServer.close(resolve));
  }
}
