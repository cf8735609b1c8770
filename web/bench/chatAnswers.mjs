// Chat answers at the limit, in the built app signed in at the fake:
// - answer-memory: BENCH_ANSWERS answers (50) of the 20,000-character review arrive in one chat;
//   the page's JavaScript heap after a collection, every tenth answer, and its growth per answer
//   (least squares; target at most 0.3 MB).
// - large-answer: one answer of BENCH_SMALL_KB (500) and one of BENCH_LARGE_KB (5,000) KB, each
//   in a fresh tab, from the send to the answer's end drawn, with the heap after a collection;
//   BENCH_PAIRS pairs (2), which goes first alternating; the median of the per-pair ratios
//   large/small of time and of heap (target at most 12 for the tenfold size).
import path from 'node:path';
import { chromium } from 'playwright-core';
import { control, median, serveProductionBuild, signIn } from './support.mjs';

const TURN_TIMEOUT_MS = Number(process.env.BENCH_TURN_TIMEOUT_MS ?? 600_000);
const REVIEW_CHARS = 20_000;
const CHUNK = 64 * 1024;
const MB = 1024 * 1024;

async function launch(chromiumPath) {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--no-sandbox', '--no-first-run', '--disable-background-networking'],
  });
}

async function signedInTab(browser, app, service) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await signIn(page, app.url, service.url);
  await page.getByRole('textbox', { name: 'Ask Murtavine' }).waitFor();
  const cdp = await context.newCDPSession(page);
  const heapMb = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize / MB;
  };
  return { context, page, heapMb };
}

/** Sends a question whose answer is `answer`; answers the ms until the turn has ended and its answer is drawn. */
async function ask(page, service, answer, question, answerNumber) {
  const text = answer;
  await control(
    service.url,
    'chat/turns',
    { script: [{ generate: { text, chunk: CHUNK } }, { done: {} }] },
    { timeoutMs: 30_000 },
  );
  const box = page.getByRole('textbox', { name: 'Ask Murtavine' });
  await box.fill(question);
  const started = await page.evaluate(() => performance.now());
  await box.press('Enter');
  await page
    .getByRole('button', { name: 'Stop generation' })
    .waitFor({ state: 'detached', timeout: TURN_TIMEOUT_MS });
  // Drawn once the turn's answer has held its length for a few polls (its end, a sources
  // section, is not drawn as written, so no text of it marks the end).
  return page.evaluate(
    ([since, count, timeoutMs]) =>
      new Promise((resolve, reject) => {
        let length = -1;
        let steadySince = 0;
        let polls = 0;
        const poll = setInterval(() => {
          const answers = document.querySelectorAll('.message.assistant');
          const now = performance.now();
          const current = answers.length >= count ? answers[count - 1].textContent.length : -1;
          if (current > 0 && current === length) polls += 1;
          else {
            polls = 0;
            length = current;
            steadySince = now;
          }
          if (polls >= 5) {
            clearInterval(poll);
            resolve(steadySince - since);
          } else if (now - since > timeoutMs) {
            clearInterval(poll);
            reject(new Error('the answer was not drawn'));
          }
        }, 20);
      }),
    [started, answerNumber, TURN_TIMEOUT_MS],
  );
}

/** Least-squares slope of y over x. */
function slope(points) {
  const n = points.length;
  const mx = points.reduce((s, [x]) => s + x, 0) / n;
  const my = points.reduce((s, [, y]) => s + y, 0) / n;
  const num = points.reduce((s, [x, y]) => s + (x - mx) * (y - my), 0);
  const den = points.reduce((s, [x]) => s + (x - mx) ** 2, 0);
  return den === 0 ? NaN : num / den;
}

export async function answerMemory({ service, webDir, port, vite, chromiumPath }) {
  const { buildAnswer } = await vite.ssrLoadModule('/bench/pages/growthAnswer.ts');
  const answers = Math.max(2, Number(process.env.BENCH_ANSWERS ?? 50));
  const text = buildAnswer(REVIEW_CHARS);
  const app = await serveProductionBuild(webDir, {
    port,
    outDir: path.join(webDir, 'node_modules/.bench-answers-dist'),
  });
  const browser = await launch(chromiumPath);
  try {
    const { page, heapMb } = await signedInTab(browser, app, service);
    const samples = [[0, await heapMb()]];
    const every = Math.max(1, Math.floor(answers / 5));
    for (let i = 1; i <= answers; i += 1) {
      await ask(page, service, text, `Question ${i}`, i);
      if (i % every === 0 || i === answers) samples.push([i, await heapMb()]);
    }
    const perAnswer = slope(samples);
    const textMb = (text.length * 2) / MB;
    process.stdout.write(
      `BENCH answer-memory heap_per_answer_mb=${perAnswer.toFixed(3)} (target <= 0.3${perAnswer <= 0.3 ? '' : ' MISSED'}) ` +
        `answers=${answers} answer_text_mb=${textMb.toFixed(3)} times_text=${(perAnswer / textMb).toFixed(1)}\n`,
    );
    return {
      answers,
      heapSamplesMb: samples.map(([i, mb]) => [i, +mb.toFixed(2)]),
      heapPerAnswerMb: +perAnswer.toFixed(3),
      goal: { heapPerAnswerMb: 0.3 },
    };
  } finally {
    await browser.close();
    await app.close();
  }
}

/** Text of about `kb` kilobytes: the review repeated, so every part is of a real answer's kind. */
function sized(review, kb) {
  const target = kb * 1024;
  const parts = [];
  let length = 0;
  for (let i = 0; length < target; i += 1) {
    const part = review.replace('# Quarterly review', `# Quarterly review, part ${i + 1}`);
    parts.push(part);
    length += part.length + 2;
  }
  return parts.join('\n\n');
}

export async function largeAnswer({ service, webDir, port, vite, chromiumPath }) {
  const { buildAnswer } = await vite.ssrLoadModule('/bench/pages/growthAnswer.ts');
  const review = buildAnswer(REVIEW_CHARS);
  const smallKb = Number(process.env.BENCH_SMALL_KB ?? 500);
  const largeKb = Number(process.env.BENCH_LARGE_KB ?? 5_000);
  const pairs = Math.max(1, Number(process.env.BENCH_PAIRS ?? 2));
  const texts = { small: sized(review, smallKb), large: sized(review, largeKb) };
  const app = await serveProductionBuild(webDir, {
    port,
    outDir: path.join(webDir, 'node_modules/.bench-answers-dist'),
  });
  const browser = await launch(chromiumPath);
  const one = async (which) => {
    const { context, page, heapMb } = await signedInTab(browser, app, service);
    try {
      const before = await heapMb();
      const ms = await ask(page, service, texts[which], 'Give me everything', 1);
      return { ms, heapMb: (await heapMb()) - before };
    } finally {
      await context.close();
    }
  };
  try {
    const runs = [];
    for (let i = 0; i < pairs; i += 1) {
      const order = i % 2 === 0 ? ['small', 'large'] : ['large', 'small'];
      const run = {};
      for (const which of order) run[which] = await one(which);
      runs.push(run);
    }
    const timeRatio = median(runs.map((r) => r.large.ms / r.small.ms));
    const heapRatio = median(runs.map((r) => r.large.heapMb / r.small.heapMb));
    const target = 12 * (largeKb / smallKb / 10);
    const verdict = (value) => `(target <= ${target}${value <= target ? '' : ' MISSED'})`;
    process.stdout.write(
      `BENCH large-answer time_ratio=${timeRatio.toFixed(2)} ${verdict(timeRatio)} heap_ratio=${heapRatio.toFixed(2)} ${verdict(heapRatio)} ` +
        `small_kb=${smallKb} large_kb=${largeKb} small_ms=${median(runs.map((r) => r.small.ms)).toFixed(0)} ` +
        `large_ms=${median(runs.map((r) => r.large.ms)).toFixed(0)} large_heap_mb=${median(runs.map((r) => r.large.heapMb)).toFixed(1)} pairs=${pairs}\n`,
    );
    return {
      pairs,
      runs: runs.map((r) =>
        Object.fromEntries(
          Object.entries(r).map(([k, v]) => [k, { ms: Math.round(v.ms), heapMb: +v.heapMb.toFixed(2) }]),
        ),
      ),
      timeRatio: +timeRatio.toFixed(2),
      heapRatio: +heapRatio.toFixed(2),
      goal: { ratio: target },
    };
  } finally {
    await browser.close();
    await app.close();
  }
}
