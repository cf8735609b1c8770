// Drawing the chat in the built app, signed in at the fake service, in headless Chromium:
// - chat-open: a stored conversation of 300 messages (Markdown with code and a table) opened
//   from the sidebar, click to painted, against one of 2 messages, and 1,000 against 300;
// - chat-memory: 50 answers of 20,000 characters streamed into one chat; the live heap
//   (after a collection) grows by so much per answer;
// - chat-large-answer: one answer of 5 MB against one of 500 KB, send to drawn, and the
//   heap it leaves.
// The two sides of a ratio alternate which goes first, each in a fresh tab; the figure is the
// median of the per-pair ratios. BENCH_PAIRS sets the pairs, BENCH_SCALE shrinks the sizes
// (the smoke run). The machine may be loaded: the ratios are what count.
import path from 'node:path';
import { chromium } from 'playwright-core';
import { control, saveProfile, serveProductionBuild, signIn, startProfile } from './support.mjs';

const PAIRS = Math.max(1, Number(process.env.BENCH_PAIRS ?? 5));
const SCALE = Math.min(1, Math.max(0.001, Number(process.env.BENCH_SCALE ?? 1)));
// A loaded machine may need longer for the unimproved large answer: BENCH_WAIT_MS.
const WAIT_MS = Number(process.env.BENCH_WAIT_MS ?? 240_000);
const MB = 1024 * 1024;

const GOAL = {
  openRatio: 2,
  openGrowth: 1,
  heapPerAnswerMb: 0.3,
  largeTimeRatio: 12,
  largeHeapRatio: 12,
};

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const fixed = (n, digits = 2) => (Number.isFinite(n) ? n.toFixed(digits) : String(n));
const verdict = (value, goal) => (value <= goal ? 'met' : 'MISSED');

/** A stored answer: headings, a list, a table and code. */
function storedAnswer(i) {
  return [
    `## Answer ${i}`,
    '',
    `The figures for period ${i} moved in line with the plan; the **open** questions are listed below.`,
    '',
    `- first point of ${i}`,
    `- second point with \`value ${i}\``,
    '',
    '| Region | Revenue | Change |',
    '|---|---:|---:|',
    ...Array.from({ length: 4 }, (_, row) => `| Region ${row} | ${row + i}.1 M | +${row}% |`),
    '',
    '```ts',
    `export const total${i} = (values: number[]) => values.reduce((a, b) => a + b, 0);`,
    '```',
  ].join('\n');
}

function storedConversation(title, count) {
  const messages = Array.from({ length: count }, (_, i) =>
    i % 2 === 0
      ? { role: 'user', content: `Question ${i} about the plan` }
      : { role: 'assistant', content: storedAnswer(i) },
  );
  // The last message names the conversation, so "painted" can wait for it.
  messages.push({ role: 'assistant', content: `Last answer of ${title}.` });
  return { title, messages };
}

/** A long answer without diagrams: sections of headings, text with citations, lists, tables, code. */
/** The answer with `marker` as its last paragraph, before its sources section. */
function withMarker(answer, marker) {
  const sources = answer.lastIndexOf('\n---\nSources:');
  return sources < 0
    ? `${answer}\n\n${marker}`
    : `${answer.slice(0, sources)}\n\n${marker}\n${answer.slice(sources)}`;
}

function largeAnswer(size) {
  const parts = [];
  let length = 0;
  for (let section = 1; length < size - 2_000; section += 1) {
    const cite = (section % 39) + 1;
    const block = [
      `## Section ${section}`,
      '',
      `The figures for period ${section} moved in line with the plan, with exceptions noted in the ` +
        `[[Quarterly plan|plan]] and the review [${cite}]. Teams reported **clear** next steps [${cite + 1}].`,
      '',
      `- item one of ${section}`,
      `- item two with \`code ${section}\``,
      '',
      section % 4 === 0
        ? [
            '| Region | Revenue |',
            '|---|---:|',
            `| North | ${section}.1 M |`,
            `| South | ${section}.2 M |`,
            '',
          ].join('\n')
        : `> A quoted remark for section ${section}.\n`,
      section % 6 === 0 ? ['```ts', `const value${section} = ${section};`, '```', ''].join('\n') : '',
    ].join('\n');
    parts.push(block);
    length += block.length + 1;
  }
  parts.push('---', 'Sources:');
  for (let i = 1; i <= 40; i += 1) parts.push(`[${i}] Source ${i} \u2014 https://example.com/source/${i}`);
  return parts.join('\n');
}

async function withTab(browser, app, service, run) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  try {
    const page = await context.newPage();
    await signIn(page, app.url, service.url);
    await page.getByRole('textbox', { name: 'Ask Murtavine' }).waitFor();
    const cdp = await context.newCDPSession(page);
    return await run(page, cdp);
  } finally {
    await context.close();
  }
}

async function liveHeapBytes(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize;
}

/** Resolves in the page once `text` is in the message list and a frame after it has painted. */
function paintedWhenShown(page, text) {
  return page.evaluate(
    ([wanted, timeoutMs]) =>
      new Promise((resolve, reject) => {
        const list = () => document.querySelector('.message-list');
        const shown = () => list()?.textContent?.includes(wanted) ?? false;
        const timer = setTimeout(() => reject(new Error(`not shown: ${wanted}`)), timeoutMs);
        const done = () => {
          observer.disconnect();
          clearTimeout(timer);
          // The frame that draws it, then a task after its paint.
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now())));
        };
        // Only what a change brought is read: reading the whole list on every change would add
        // work that grows with the answer to each step.
        const brought = (record) =>
          record.type === 'characterData'
            ? record.target.data.includes(wanted)
            : Array.from(record.addedNodes).some((node) => node.textContent?.includes(wanted));
        const observer = new MutationObserver((records) => {
          if (records.some(brought)) done();
        });
        observer.observe(document.body, { childList: true, subtree: true, characterData: true });
        if (shown()) done();
      }),
    [text, WAIT_MS],
  );
}

/** Click on a sidebar conversation to its last message painted, in ms, and the articles drawn. */
async function openConversation(page, title, cdp, profilePath) {
  const section = page.locator('.sidebar-chat-section');
  const group = section.getByRole('button', { name: 'Conversations', exact: true });
  if ((await group.getAttribute('aria-expanded', { timeout: WAIT_MS })) !== 'true') await group.click();
  const row = section.locator('.conversation-item', { hasText: title }).first();
  await row.waitFor({ timeout: WAIT_MS });
  await page.evaluate(() => {
    window.__clickAt = null;
    document.addEventListener('pointerdown', () => (window.__clickAt = performance.now()), {
      capture: true,
      once: true,
    });
  });
  const painted = paintedWhenShown(page, `Last answer of ${title}.`);
  const box = await row.boundingBox();
  if (profilePath) await startProfile(cdp, 100);
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  const paintedAt = await painted;
  if (profilePath) await saveProfile(cdp, profilePath);
  const clickAt = await page.evaluate(() => window.__clickAt);
  const articles = await page.locator('.message-list article').count();
  return { ms: paintedAt - clickAt, articles };
}

async function chatOpen({ browser, app, service }) {
  const sizes = [2, Math.max(4, Math.round(300 * SCALE)), Math.max(6, Math.round(1000 * SCALE))];
  const titles = sizes.map((n) => `Bench chat of ${n} messages`);
  await control(service.url, 'chat/conversations', {
    conversations: sizes.map((n, i) => storedConversation(titles[i], n - 1)),
  });
  const runs = sizes.map(() => []);
  for (let pair = 0; pair < PAIRS; pair += 1) {
    // Each pair opens the three in a rotated order.
    for (let k = 0; k < sizes.length; k += 1) {
      const i = (k + pair) % sizes.length;
      // BENCH_CPU_PROFILE=<prefix>: the last pair leaves each open's profile in <prefix>.<size>.
      const profile =
        process.env.BENCH_CPU_PROFILE && pair === PAIRS - 1 && `${process.env.BENCH_CPU_PROFILE}.${sizes[i]}`;
      runs[i].push(
        await withTab(browser, app, service, (page, cdp) => openConversation(page, titles[i], cdp, profile)),
      );
    }
  }
  const ratio = median(runs[1].map((r, p) => r.ms / runs[0][p].ms));
  const growth = median(runs[2].map((r, p) => r.ms / runs[1][p].ms));
  process.stdout.write(
    `BENCH chat-open ratio=${fixed(ratio)} (${sizes[1]} vs ${sizes[0]} messages, click to painted, ` +
      `median of ${PAIRS} alternating pairs, target <= ${GOAL.openRatio}: ${verdict(ratio, GOAL.openRatio)}) ` +
      `growth=${fixed(growth)} (${sizes[2]} vs ${sizes[1]}, target <= ${GOAL.openGrowth}: ${verdict(growth, GOAL.openGrowth)}) ` +
      `ms=${sizes.map((n, i) => `${n}:${fixed(median(runs[i].map((r) => r.ms)), 0)}`).join(',')} ` +
      `articles_drawn=${sizes.map((n, i) => `${n}:${runs[i][0].articles}`).join(',')}\n`,
  );
  return {
    sizes,
    ratio,
    growth,
    ms: runs.map((r) => r.map((x) => +x.ms.toFixed(1))),
    articlesDrawn: runs.map((r) => r[0].articles),
    goal: { ratio: GOAL.openRatio, growth: GOAL.openGrowth },
  };
}

async function askAndWait(page, prompt, lastText) {
  const box = page.getByRole('textbox', { name: 'Ask Murtavine' });
  await box.fill(prompt);
  const painted = paintedWhenShown(page, lastText);
  // Closing the tab after another failure must not hide it behind this one.
  painted.catch(() => undefined);
  const sentAt = await page.evaluate(() => performance.now());
  await box.press('Enter');
  // A CSS query: a role query reckons accessible names over the whole page on every poll,
  // which under a very large answer costs more than the answer.
  await page.locator('button[aria-label="Stop generation"]').waitFor({ state: 'detached', timeout: WAIT_MS });
  return (await painted) - sentAt;
}

async function chatMemory({ browser, app, service, vite }) {
  const { buildAnswer } = await vite.ssrLoadModule('/bench/pages/growthAnswer.ts');
  const answers = Math.max(3, Math.round(50 * SCALE));
  const length = Math.max(2_000, Math.round(20_000 * SCALE));
  const answer = buildAnswer(length);
  const runs = PAIRS > 1 ? Math.min(PAIRS, 3) : 1;
  const slopes = [];
  for (let run = 0; run < runs; run += 1) {
    slopes.push(
      await withTab(browser, app, service, async (page, cdp) => {
        const samples = [];
        for (let i = 1; i <= answers; i += 1) {
          const marker = `End of answer ${i}.`;
          await control(service.url, 'chat/turns', {
            script: [
              { generate: { text: withMarker(answer, marker), chunk: 500, perSecond: 200 } },
              { done: {} },
            ],
          });
          await askAndWait(page, `Question ${i}`, marker);
          // The first answer loads what every answer shares (the diagram library): count from it.
          if (i === 1 || i % 5 === 0 || i === answers) samples.push([i, await liveHeapBytes(cdp)]);
        }
        // Least squares slope of heap against answers.
        const mx = samples.reduce((s, [x]) => s + x, 0) / samples.length;
        const my = samples.reduce((s, [, y]) => s + y, 0) / samples.length;
        const sxy = samples.reduce((s, [x, y]) => s + (x - mx) * (y - my), 0);
        const sxx = samples.reduce((s, [x]) => s + (x - mx) ** 2, 0);
        return { perAnswer: sxy / sxx, samples };
      }),
    );
  }
  const perAnswerMb = median(slopes.map((s) => s.perAnswer)) / MB;
  const textMb = (answer.length * 2) / MB;
  process.stdout.write(
    `BENCH chat-memory heap_per_answer_mb=${fixed(perAnswerMb, 3)} (${answers} answers of ${length} characters, ` +
      `median of ${runs} runs, target <= ${GOAL.heapPerAnswerMb}: ${verdict(perAnswerMb, GOAL.heapPerAnswerMb)}) ` +
      `times_text=${fixed(perAnswerMb / textMb, 1)}\n`,
  );
  return {
    answers,
    answerChars: length,
    heapPerAnswerMb: perAnswerMb,
    samplesMb: slopes.map((s) => s.samples.map(([i, b]) => [i, +(b / MB).toFixed(2)])),
    goal: { heapPerAnswerMb: GOAL.heapPerAnswerMb },
  };
}

async function chatLargeAnswer({ browser, app, service }) {
  const sizes = [Math.round(500_000 * SCALE), Math.round(5_000_000 * SCALE)];
  const texts = sizes.map((n) => largeAnswer(n));
  const deltaChars = 16_384;
  const profiled = new Set();
  const one = (i) =>
    withTab(browser, app, service, async (page, cdp) => {
      const marker = `Large answer ${i} ends here.`;
      const before = await liveHeapBytes(cdp);
      await control(service.url, 'chat/turns', {
        script: [{ generate: { text: withMarker(texts[i], marker), chunk: deltaChars } }, { done: {} }],
      });
      // BENCH_CPU_PROFILE=<prefix>: the first answer of each size leaves its profile in <prefix>.<size>.
      const profile =
        process.env.BENCH_CPU_PROFILE && !profiled.has(i) && `${process.env.BENCH_CPU_PROFILE}.${sizes[i]}`;
      if (profile) {
        profiled.add(i);
        await startProfile(cdp, 1000);
      }
      const ms = await askAndWait(page, `Large question ${i}`, marker);
      if (profile) await saveProfile(cdp, profile);
      return { ms, heap: (await liveHeapBytes(cdp)) - before };
    });
  const runs = [[], []];
  for (let pair = 0; pair < PAIRS; pair += 1) {
    const order = pair % 2 === 0 ? [0, 1] : [1, 0];
    for (const i of order) runs[i].push(await one(i));
  }
  const timeRatio = median(runs[1].map((r, p) => r.ms / runs[0][p].ms));
  const heapRatio = median(runs[1].map((r, p) => r.heap / runs[0][p].heap));
  const largeSeconds = median(runs[1].map((r) => r.ms)) / 1000;
  process.stdout.write(
    `BENCH chat-large-answer time_ratio=${fixed(timeRatio)} heap_ratio=${fixed(heapRatio)} ` +
      `(${texts[1].length} vs ${texts[0].length} characters in deltas of ${deltaChars}, send to drawn, ` +
      `median of ${PAIRS} alternating pairs, target <= ${GOAL.largeTimeRatio}: ` +
      `${verdict(Math.max(timeRatio, heapRatio), GOAL.largeTimeRatio)}) ` +
      `large_shown_s=${fixed(largeSeconds, 1)} small_shown_s=${fixed(median(runs[0].map((r) => r.ms)) / 1000, 2)} ` +
      `large_heap_mb=${fixed(median(runs[1].map((r) => r.heap)) / MB, 1)} small_heap_mb=${fixed(median(runs[0].map((r) => r.heap)) / MB, 1)}\n`,
  );
  return {
    chars: texts.map((t) => t.length),
    timeRatio,
    heapRatio,
    ms: runs.map((r) => r.map((x) => +x.ms.toFixed(0))),
    heapMb: runs.map((r) => r.map((x) => +(x.heap / MB).toFixed(2))),
    goal: { timeRatio: GOAL.largeTimeRatio, heapRatio: GOAL.largeHeapRatio },
  };
}

const BENCHES = { 'chat-open': chatOpen, 'chat-memory': chatMemory, 'chat-large-answer': chatLargeAnswer };

export function chatDrawing(name) {
  return async ({ service, vite, webDir, port, chromiumPath }) => {
    const app = await serveProductionBuild(webDir, {
      port,
      outDir: path.join(webDir, 'node_modules/.bench-chat-drawing-dist'),
    });
    const browser = await chromium.launch({
      executablePath: chromiumPath,
      headless: true,
      args: ['--no-sandbox', '--no-first-run', '--disable-background-networking', '--js-flags=--expose-gc'],
    });
    try {
      return await BENCHES[name]({ browser, app, service, vite });
    } finally {
      await browser.close();
      await app.close();
    }
  };
}
