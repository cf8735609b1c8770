// chat-streaming: the built app, signed in at the fake, draws one 20,000-character
// Markdown answer two ways, each in a fresh tab: streamed at 50 deltas per second, and
// arriving whole in one delta. BENCH_PAIRS pairs (3), which of the two goes first
// alternating; the figure is the median of the per-pair ratios of main-thread script
// time (Chromium's ScriptDuration, from the send to the answer drawn).
// Frames: headless Chromium paces the page at its own interval (about 17 ms), so frame
// intervals are set against that interval measured on the same page just before the send.
// Frames are not uncapped: while anything animates, an uncapped page draws thousands of
// frames a second, and the frame meter's own script then grows with the stream's length
// (about 130 ms of a streamed answer's script time). Long tasks come from a PerformanceObserver.
import path from 'node:path';
import { chromium } from 'playwright-core';
import {
  control,
  median,
  percentile,
  saveProfile,
  serveProductionBuild,
  signIn,
  startProfile,
} from './support.mjs';

const ANSWER_LENGTH = 20_000;
const DELTAS_PER_SECOND = 50;
const DELTA_CHARS = 50;
const TURN_TIMEOUT_MS = 120_000;
const IDLE_SAMPLE_MS = 1_000;
const GOAL = { scriptRatio: 2, longTasksOver50MsPerAnswer: 1 };
const profiled = new Set();

/** One answer in a fresh tab: `streamed` in deltas at the set pace, else whole in one delta. */
async function drawAnswer({ browser, app, service, answer, streamed }) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  try {
    const page = await context.newPage();
    await signIn(page, app.url, service.url);
    const box = page.getByRole('textbox', { name: 'Ask Murtavine' });
    await box.waitFor();
    await control(
      service.url,
      'chat/turns',
      {
        script: [
          streamed
            ? { generate: { text: answer, chunk: DELTA_CHARS, perSecond: DELTAS_PER_SECOND } }
            : { generate: { text: answer, chunk: answer.length } },
          { done: {} },
        ],
      },
      { timeoutMs: 5_000 },
    );
    const idleFrames = await page.evaluate(
      (sampleMs) =>
        new Promise((resolve) => {
          const frames = [];
          const tick = (t) => {
            frames.push(t);
            if (t - frames[0] < sampleMs) requestAnimationFrame(tick);
            else resolve(frames);
          };
          requestAnimationFrame(tick);
        }),
      IDLE_SAMPLE_MS,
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
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const scriptSeconds = async () =>
      (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration')?.value ??
      NaN;
    // The end is watched in the page: a locator would query the page on every frame, script
    // that counts to the streamed side only, as it lasts longer.
    await page.evaluate(() => {
      window.__chatBenchEnded = new Promise((resolve) => {
        let seen = false;
        const observer = new MutationObserver(() => {
          const shown = document.querySelector('button[aria-label="Stop generation"]') !== null;
          seen ||= shown;
          if (seen && !shown) {
            observer.disconnect();
            resolve();
          }
        });
        observer.observe(document.body, { childList: true, subtree: true });
      });
    });
    await box.fill('Give me the quarterly review');
    // BENCH_CPU_PROFILE=<prefix>: the first answer of each kind leaves its main-thread
    // profile in <prefix>.streamed / <prefix>.once, for reading.
    const kind = streamed ? 'streamed' : 'once';
    const profilePath = process.env.BENCH_CPU_PROFILE && `${process.env.BENCH_CPU_PROFILE}.${kind}`;
    if (profilePath && !profiled.has(kind)) await startProfile(cdp, 200);
    const scriptBefore = await scriptSeconds();
    const sentAt = await page.evaluate(() => performance.now());
    await box.press('Enter');
    await page.evaluate(
      (timeoutMs) =>
        Promise.race([
          window.__chatBenchEnded,
          new Promise((_, reject) =>
            setTimeout(() => reject(new Error('the answer did not end')), timeoutMs),
          ),
        ]),
      TURN_TIMEOUT_MS,
    );
    // Drawn means with its diagram: it is drawn apart from the text, and the answer that
    // arrives whole would otherwise end before its diagram is drawn. Then the last frame.
    await page
      .locator('.message.assistant .mermaid-diagram:not(.mermaid-diagram--loading) svg')
      .last()
      .waitFor({ timeout: TURN_TIMEOUT_MS });
    await page.evaluate(
      () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
    );
    const scriptMs = ((await scriptSeconds()) - scriptBefore) * 1000;
    if (profilePath && !profiled.has(kind)) {
      profiled.add(kind);
      await saveProfile(cdp, profilePath);
    }
    const measured = await page.evaluate(() => {
      const record = window.__chatBench;
      record.running = false;
      return { frames: record.frames, longTasks: record.longTasks, endedAt: performance.now() };
    });
    const intervals = [];
    for (let i = 1; i < measured.frames.length; i += 1) {
      if (measured.frames[i - 1] >= sentAt) intervals.push(measured.frames[i] - measured.frames[i - 1]);
    }
    const idleIntervals = idleFrames.slice(1).map((t, i) => t - idleFrames[i]);
    const drawnChars = (await page.locator('.message.assistant').last().innerText()).length;
    return {
      scriptMs,
      intervals,
      idleFrameMs: median(idleIntervals),
      longTasks: measured.longTasks.map((t) => ({ afterSendMs: t.at - sentAt, ms: t.ms })),
      streamMs: measured.endedAt - sentAt,
      drawnChars,
    };
  } finally {
    await context.close();
  }
}

export async function chatStreaming({ service, webDir, port, vite, chromiumPath }) {
  const { buildAnswer } = await vite.ssrLoadModule('/bench/pages/growthAnswer.ts');
  const answer = buildAnswer(ANSWER_LENGTH);
  const pairs = Math.max(1, Number(process.env.BENCH_PAIRS ?? 3));
  const app = await serveProductionBuild(webDir, {
    port,
    outDir: path.join(webDir, 'node_modules/.bench-chat-dist'),
  });
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--no-sandbox', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const streamedRuns = [];
    const onceRuns = [];
    for (let i = 0; i < pairs; i += 1) {
      const draw = (streamed) => drawAnswer({ browser, app, service, answer, streamed });
      if (i % 2 === 0) {
        streamedRuns.push(await draw(true));
        onceRuns.push(await draw(false));
      } else {
        onceRuns.push(await draw(false));
        streamedRuns.push(await draw(true));
      }
    }
    const round = (ms) => +ms.toFixed(2);
    const scriptRatio = median(streamedRuns.map((s, i) => s.scriptMs / onceRuns[i].scriptMs));
    // Frame intervals of each streamed run in units of that page's idle interval.
    const relative = streamedRuns.flatMap((run) => run.intervals.map((ms) => ms / run.idleFrameMs));
    const over50 = streamedRuns.map((run) => run.longTasks.filter((t) => t.ms > 50).length);
    const longTasksOver50PerAnswer = median(over50);
    const longestTaskMs = Math.max(0, ...streamedRuns.flatMap((run) => run.longTasks.map((t) => t.ms)));
    process.stdout.write(
      `BENCH chat-streaming script_ratio=${scriptRatio.toFixed(2)} (streamed/once, median of ${pairs} alternating pairs, target <= ${GOAL.scriptRatio}${scriptRatio <= GOAL.scriptRatio ? '' : ' MISSED'}) ` +
        `streamed_script_ms=${median(streamedRuns.map((r) => r.scriptMs)).toFixed(0)} once_script_ms=${median(onceRuns.map((r) => r.scriptMs)).toFixed(0)} ` +
        `long_tasks_over_50ms_per_answer=${longTasksOver50PerAnswer} (target <= ${GOAL.longTasksOver50MsPerAnswer}${longTasksOver50PerAnswer <= GOAL.longTasksOver50MsPerAnswer ? '' : ' MISSED'}) longest_task_ms=${longestTaskMs.toFixed(0)} ` +
        `idle_frame_ms=${median(streamedRuns.map((r) => r.idleFrameMs)).toFixed(1)} frame_p50_vs_idle=${percentile(relative, 50).toFixed(2)} frame_p95_vs_idle=${percentile(relative, 95).toFixed(2)}\n`,
    );
    return {
      answerChars: answer.length,
      deltas: Math.ceil(answer.length / DELTA_CHARS),
      deltasPerSecond: DELTAS_PER_SECOND,
      pairs,
      scriptRatio: round(scriptRatio),
      scriptRatios: streamedRuns.map((s, i) => round(s.scriptMs / onceRuns[i].scriptMs)),
      streamedScriptMs: streamedRuns.map((r) => round(r.scriptMs)),
      onceScriptMs: onceRuns.map((r) => round(r.scriptMs)),
      idleFrameMs: streamedRuns.map((r) => round(r.idleFrameMs)),
      framesStreamed: relative.length,
      frameP50VsIdle: round(percentile(relative, 50)),
      frameP95VsIdle: round(percentile(relative, 95)),
      // A frame more than twice the idle interval is one the page missed.
      framesMissed: relative.filter((r) => r > 2).length,
      longTasksOver50MsPerAnswer: over50,
      longestTaskMs: round(longestTaskMs),
      longTasksAfterSendMs: streamedRuns.map((r) =>
        r.longTasks.map((t) => [round(t.afterSendMs), round(t.ms)]),
      ),
      onceLongTasksOver50Ms: onceRuns.map((run) => run.longTasks.filter((t) => t.ms > 50).length),
      streamEndedAfterSendMs: streamedRuns.map((r) => round(r.streamMs)),
      answerDrawnChars: streamedRuns.map((r) => r.drawnChars),
      onceDrawnChars: onceRuns.map((r) => r.drawnChars),
      goal: GOAL,
    };
  } finally {
    await browser.close();
    await app.close();
  }
}
