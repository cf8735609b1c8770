// chat-streaming: the built app, signed in at the fake, streams one 20,000-character
// Markdown answer at 50 deltas per second. Chromium runs with animation frames
// uncapped, so the interval between frames is the time each frame took; long tasks
// come from a PerformanceObserver. Prints p50/p95/max frame time and the long tasks.
import path from 'node:path';
import { chromium } from 'playwright-core';
import { control, percentile, serveProductionBuild, signIn } from './support.mjs';

const ANSWER_LENGTH = 20_000;
const DELTAS_PER_SECOND = 50;
const DELTA_CHARS = 50;
const TURN_TIMEOUT_MS = 120_000;

export async function chatStreaming({ service, webDir, port, vite, chromiumPath }) {
  const { buildAnswer } = await vite.ssrLoadModule('/bench/pages/growthAnswer.ts');
  const answer = buildAnswer(ANSWER_LENGTH);
  const app = await serveProductionBuild(webDir, {
    port,
    outDir: path.join(webDir, 'node_modules/.bench-chat-dist'),
  });
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--no-sandbox',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-frame-rate-limit',
      '--disable-gpu-vsync',
    ],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await signIn(page, app.url, service.url);
    await page.getByRole('textbox', { name: 'Ask Murtavine' }).waitFor();

    await control(
      service.url,
      'chat/turns',
      {
        script: [
          { generate: { text: answer, chunk: DELTA_CHARS, perSecond: DELTAS_PER_SECOND } },
          { done: {} },
        ],
      },
      { timeoutMs: 5_000 },
    );
    await page.evaluate(() => {
      const record = { frames: [], longTasks: [], running: true };
      window.__chatBench = record;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          if (record.running) record.longTasks.push({ at: entry.startTime, ms: entry.duration });
        }
      }).observe({ type: 'longtask' });
      const tick = (t) => {
        if (!record.running) return;
        record.frames.push(t);
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const box = page.getByRole('textbox', { name: 'Ask Murtavine' });
    await box.fill('Give me the quarterly review');
    const sentAt = await page.evaluate(() => performance.now());
    await box.press('Enter');
    await page.getByRole('button', { name: 'Stop generation' }).waitFor();
    await page
      .getByRole('button', { name: 'Stop generation' })
      .waitFor({ state: 'detached', timeout: TURN_TIMEOUT_MS });
    const measured = await page.evaluate(() => {
      const record = window.__chatBench;
      record.running = false;
      const endedAt = performance.now();
      const mermaid = performance
        .getEntriesByType('resource')
        .filter((e) => /mermaid/i.test(e.name))
        .map((e) => e.startTime);
      return {
        frames: record.frames,
        longTasks: record.longTasks,
        endedAt,
        mermaidFetchedAt: mermaid.length ? Math.min(...mermaid) : null,
      };
    });
    const intervals = [];
    for (let i = 1; i < measured.frames.length; i += 1) {
      if (measured.frames[i - 1] >= sentAt) intervals.push(measured.frames[i] - measured.frames[i - 1]);
    }
    const rendered = await page.locator('.message.assistant').last().innerText();
    const round = (ms) => +ms.toFixed(2);
    return {
      answerChars: answer.length,
      deltas: Math.ceil(answer.length / DELTA_CHARS),
      deltasPerSecond: DELTAS_PER_SECOND,
      frames: intervals.length,
      frameP50Ms: round(percentile(intervals, 50)),
      frameP95Ms: round(percentile(intervals, 95)),
      frameMaxMs: round(Math.max(...intervals)),
      framesOver16Ms: intervals.filter((ms) => ms > 16).length,
      frameHistogramMs: Object.fromEntries(
        [2, 4, 8, 12, 16, 17, 20, 33, 50, Infinity].map((edge, i, edges) => [
          `<${edge}`,
          intervals.filter((ms) => ms < edge && ms >= (edges[i - 1] ?? 0)).length,
        ]),
      ),
      longTasks: measured.longTasks.length,
      longestTaskMs: round(Math.max(0, ...measured.longTasks.map((t) => t.ms))),
      longTasksOver50Ms: measured.longTasks.filter((t) => t.ms > 50).length,
      longTasksAfterSendMs: measured.longTasks.map((t) => [round(t.at - sentAt), round(t.ms)]),
      streamEndedAfterSendMs: round(measured.endedAt - sentAt),
      mermaidChunkFetchedAfterSendMs:
        measured.mermaidFetchedAt === null ? null : round(measured.mermaidFetchedAt - sentAt),
      answerDrawnChars: rendered.length,
      goal: { frameP95Ms: 16, longestTaskMs: 50 },
    };
  } finally {
    await browser.close();
    await app.close();
  }
}
