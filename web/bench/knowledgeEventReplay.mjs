// knowledge-event-replay: the signed-in window (production build) loses its
// knowledge-event socket while the fake logs 2,000 events; from the drop to
// the last replayed frame handled and drawn, the renderer main thread's task
// time and longest task, read from a CDP trace.
import { addProbe, control, serveProductionBuild, signIn } from './support.mjs';

const EVENTS = 2_000;
const PROBE = 'bench/knowledge-events.bench.ts';
const WAIT_MS = 60_000;

async function traceTasks(page, run) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Performance.enable');
  const taskSeconds = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0;
  // Only the top-level tasks are traced, so the trace adds little to what it measures.
  await cdp.send('Tracing.start', { categories: 'toplevel,__metadata', transferMode: 'ReportEvents' });
  const before = await taskSeconds();
  await run();
  const after = await taskSeconds();
  await cdp.send('Tracing.end');
  await complete;
  await cdp.detach();
  if (process.env.BENCH_DEBUG) {
    const names = new Map();
    for (const e of events) names.set(`${e.ph}:${e.name}`, (names.get(`${e.ph}:${e.name}`) ?? 0) + 1);
    process.stderr.write(`${JSON.stringify([...names].sort((a, b) => b[1] - a[1]).slice(0, 25))}\n`);
  }
  const mainThreads = events
    .filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
    .map((e) => `${e.pid}:${e.tid}`);
  const byThread = new Map(mainThreads.map((key) => [key, []]));
  for (const e of events) {
    if (e.ph === 'X' && e.name === 'ThreadControllerImpl::RunTask')
      byThread.get(`${e.pid}:${e.tid}`)?.push(e.dur / 1000);
  }
  // The page's renderer is the busiest one.
  const tasks = [...byThread.values()].sort((a, b) => b.length - a.length)[0] ?? [];
  return {
    taskMs: (after - before) * 1000,
    tracedTaskMs: tasks.reduce((sum, ms) => sum + ms, 0),
    longestTaskMs: tasks.reduce((max, ms) => Math.max(max, ms), 0),
    tasks: tasks.length,
  };
}

export async function knowledgeEventReplay({ page, service, webDir, port }) {
  const app = await serveProductionBuild(webDir, { port });
  try {
    await addProbe(page, webDir, PROBE);
    await signIn(page, app.url, service.url);
    await page.waitForFunction(() => window.knowledgeReplayProbe.framesOnLatest >= 1, null, {
      timeout: WAIT_MS,
    });

    await control(service.url, 'knowledge/events', { count: EVENTS, broadcast: false });
    const trace = await traceTasks(page, async () => {
      await control(service.url, 'knowledge/drop', {});
      // The ack, then every logged event.
      await page.waitForFunction(
        (events) =>
          window.knowledgeReplayProbe.sockets >= 2 &&
          window.knowledgeReplayProbe.framesOnLatest >= events + 1,
        EVENTS,
        { timeout: WAIT_MS, polling: 100 },
      );
      await page.evaluate(
        () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
      );
    });
    const sockets = await control(service.url, 'knowledge/sockets', undefined, { method: 'GET' });
    const probeState = await page.evaluate(() => window.knowledgeReplayProbe);
    const result = {
      events: EVENTS,
      resumedAfter: sockets.at(-1)?.authenticate?.after_id ?? null,
      taskMs: Math.round(trace.taskMs),
      longestTaskMs: Math.round(trace.longestTaskMs),
      tracedTaskMs: Math.round(trace.tracedTaskMs),
      tasks: trace.tasks,
      handlerMs: Math.round(probeState.handlerMs),
      goal: { taskMs: 500, longestTaskMs: 50 },
    };
    process.stdout.write(
      `BENCH knowledge-event-replay events=${EVENTS} task_ms=${result.taskMs} longest_task_ms=${result.longestTaskMs}\n`,
    );
    return result;
  } finally {
    await app.close();
  }
}
