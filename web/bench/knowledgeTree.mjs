// knowledge-tree-2000: the signed-in window (production build) on the Files
// screen expands a folder of 2,000 entries ten times, collapsed between, each
// expand reading the folder anew; from the click to the 2,000th row in the DOM.
import { addProbe, control, percentile, serveProductionBuild, signIn } from './support.mjs';

const ROWS = 2_000;
const RUNS = 10;
const PROBE = 'bench/knowledge-tree.bench.ts';

export async function knowledgeTree({ page, service, webDir, port }) {
  const app = await serveProductionBuild(webDir, { port });
  try {
    await control(service.url, 'knowledge/tree', { path: 'workspace', count: ROWS });
    await addProbe(page, webDir, PROBE);
    await page.setViewportSize({ width: 1280, height: 800 });
    await signIn(page, app.url, service.url);
    await page.goto(`${app.url}/files`);
    await page.getByRole('region', { name: 'File areas' }).waitFor();

    const runs = [];
    // One expand first warms the code paths; it is not counted.
    for (let i = 0; i <= RUNS; i += 1) {
      await page.evaluate(() => window.knowledgeTreeProbe.collapse('Workspace'));
      const run = await page.evaluate((rows) => window.knowledgeTreeProbe.expand('Workspace', rows), ROWS);
      if (i > 0) runs.push(run);
    }
    const times = runs.map((r) => r.ms);
    const result = {
      rows: ROWS,
      runs: RUNS,
      medianMs: Math.round(percentile(times, 50)),
      p95Ms: Math.round(percentile(times, 95)),
      longestTaskMs: Math.round(Math.max(...runs.map((r) => r.longestTaskMs))),
      goal: { p95Ms: 300, longestTaskMs: 200 },
    };
    process.stdout.write(
      `BENCH knowledge-tree-2000 median_ms=${result.medianMs} p95_ms=${result.p95Ms} longest_task_ms=${result.longestTaskMs}\n`,
    );
    return result;
  } finally {
    await app.close();
  }
}
