// conversation-open: the built app, signed in at the fake, opens conversations of 2, 300 and
// 1,000 messages (Markdown answers with code and a table) from the sidebar: from the click on
// the row to the conversation's last message drawn and laid out. BENCH_PAIRS
// pairs (5) of each comparison, which side goes first alternating; prints the median of the
// per-pair ratios 300/2 (target at most 2) and 1,000/300 (flat: at most 1).
import path from 'node:path';
import { chromium } from 'playwright-core';
import { control, median, serveProductionBuild, signIn } from './support.mjs';

const SIZES = [2, 300, 1_000];
// Opened, untimed, before each timed open: a click on the row already open draws nothing.
const BETWEEN = 1;
const GOAL = { ratio300To2: 2, ratio1000To300: 1 };
const OPEN_TIMEOUT_MS = 120_000;
const SEED_TIMEOUT_MS = 60_000;
const EXPANDED_KEY = 'murtavine.projectConversations.expandedGroups.v1';

const title = (size) => `Bench conversation of ${size}`;
const lastLine = (size) => `Last line of the ${size}-message conversation.`;

function answer(i) {
  return [
    `## Step ${i}`,
    '',
    `The figures for step ${i} moved in line with the plan; the **open** questions are tracked below.`,
    '',
    '```ts',
    `export function step${i}(input: number): number {`,
    `  return input * ${i} + 1;`,
    '}',
    '```',
    '',
    '| Region | Revenue | Change |',
    '|---|---:|---:|',
    `| North | ${i}.1 M | +${i % 7}% |`,
    `| South | ${i}.4 M | -${i % 5}% |`,
  ].join('\n');
}

function messages(size) {
  return Array.from({ length: size }, (_, i) => {
    const last = i === size - 1;
    const role = i % 2 === 0 ? 'user' : 'assistant';
    const content = role === 'user' ? `Question ${i} about the plan.` : answer(i);
    return { role, content: last ? `${content}\n\n${lastLine(size)}` : content };
  });
}

/** Clicks the conversation's row and answers the ms until its last message is on screen. */
async function open(page, size) {
  return page.evaluate(
    ({ rowTitle, text, timeoutMs }) =>
      new Promise((resolve, reject) => {
        const row = [...document.querySelectorAll('.conversation-item')].find((b) => b.title === rowTitle);
        if (!row) return reject(new Error(`no row ${rowTitle}`));
        // The last message drawn is the one that holds the text.
        const shown = () => {
          const drawn = document.querySelectorAll('.message');
          return drawn.length > 0 && drawn[drawn.length - 1].textContent.includes(text);
        };
        const started = performance.now();
        // Polled, not observed: a poll costs the page the same at every size.
        const poll = setInterval(() => {
          if (shown()) {
            clearInterval(poll);
            // Laid out: reading a size makes the layout happen now.
            void document.body.offsetHeight;
            resolve(performance.now() - started);
          } else if (performance.now() - started > timeoutMs) {
            clearInterval(poll);
            const drawn = document.querySelectorAll('.message');
            reject(
              new Error(
                `${rowTitle} was not drawn (${drawn.length} messages, last: ${drawn[drawn.length - 1]?.textContent.slice(-80)})`,
              ),
            );
          }
        }, 5);
        row.click();
      }),
    { rowTitle: title(size), text: lastLine(size), timeoutMs: OPEN_TIMEOUT_MS },
  );
}

export async function conversationOpen({ service, webDir, port, chromiumPath }) {
  const pairs = Math.max(1, Number(process.env.BENCH_PAIRS ?? 5));
  await control(
    service.url,
    'chat/conversations',
    { conversations: [BETWEEN, ...SIZES].map((size) => ({ title: title(size), messages: messages(size) })) },
    { timeoutMs: SEED_TIMEOUT_MS },
  );
  const app = await serveProductionBuild(webDir, {
    port,
    outDir: path.join(webDir, 'node_modules/.bench-conversation-dist'),
  });
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--no-sandbox', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    // The group of conversations without a project, expanded as a user leaves it.
    await page.addInitScript(
      ([key, value]) => window.localStorage.setItem(key, value),
      [EXPANDED_KEY, JSON.stringify(['unfiled'])],
    );
    await signIn(page, app.url, service.url);
    await page.locator(`.conversation-item[title="${title(2)}"]`).waitFor();
    // Each conversation once, untimed: the chunks of the conversation view are fetched then.
    for (const size of SIZES) {
      await open(page, BETWEEN);
      await open(page, size);
    }
    const times = new Map(SIZES.map((size) => [size, []]));
    const runs = [];
    const compare = async (small, large) => {
      const ratios = [];
      for (let i = 0; i < pairs; i += 1) {
        const order = i % 2 === 0 ? [small, large] : [large, small];
        const took = new Map();
        for (const size of order) {
          await open(page, BETWEEN);
          took.set(size, await open(page, size));
        }
        for (const [size, ms] of took) times.get(size).push(ms);
        ratios.push(took.get(large) / took.get(small));
        runs.push(Object.fromEntries([...took].map(([size, ms]) => [size, +ms.toFixed(1)])));
      }
      return median(ratios);
    };
    const ratio300To2 = await compare(2, 300);
    const ratio1000To300 = await compare(300, 1_000);
    const medianMs = Object.fromEntries(SIZES.map((size) => [size, +median(times.get(size)).toFixed(1)]));
    const verdict = (value, target) => `(target <= ${target}${value <= target ? '' : ' MISSED'})`;
    process.stdout.write(
      `BENCH conversation-open ratio_300_vs_2=${ratio300To2.toFixed(2)} ${verdict(ratio300To2, GOAL.ratio300To2)} ` +
        `ratio_1000_vs_300=${ratio1000To300.toFixed(2)} ${verdict(ratio1000To300, GOAL.ratio1000To300)} ` +
        `median_ms=${SIZES.map((size) => `${size}:${medianMs[size]}`).join(',')} pairs=${pairs}\n`,
    );
    return {
      pairs,
      runs,
      ratio300To2: +ratio300To2.toFixed(2),
      ratio1000To300: +ratio1000To300.toFixed(2),
      medianMs,
      goal: GOAL,
    };
  } finally {
    await browser.close();
    await app.close();
  }
}
