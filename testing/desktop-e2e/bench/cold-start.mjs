// Cold start to the painted connect screen: the program beside a minimal WebKitGTK window
// (shell_minimal_window) loading a static page of the same kind. Both are started the same way,
// by WebKitWebDriver through the harness, each with XDG folders of its own kept across its runs
// (after one untimed start, so shader and font caches are as warm as a user's); both pages mark the paint
// ("connect-screen-painted": the timeout queued from the first frame callback runs once that frame
// is drawn), and the time counts from the process start the harness's wrapper records.
// Runs alternate program and baseline, BENCH_PAIRS pairs (10), and the median of the per-pair
// ratios is printed on one line. BENCH_WARMUP=0 leaves out the untimed first starts.
// Run inside scripts/with-test-env with MURTAVINE_PROGRAM and MURTAVINE_MINIMAL_WINDOW set.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { privateFolders, startDesktop } from '../harness.js';

const PAIRS = Number(process.env.BENCH_PAIRS ?? 10);
const TARGET = 1.1;
const MARK = 'connect-screen-painted';
const PAINT_TIMEOUT_MS = 30_000;
const MINIMAL = process.env.MURTAVINE_MINIMAL_WINDOW;
const STATIC_PAGE = pathToFileURL(fileURLToPath(new URL('./connect-static.html', import.meta.url))).href;

if (!MINIMAL || !existsSync(MINIMAL)) {
  console.error('set MURTAVINE_MINIMAL_WINDOW to the built shell_minimal_window');
  process.exit(1);
}

// Milliseconds from the process start to the page's paint mark.
async function paintedAfterStart(options) {
  const session = await startDesktop(options);
  try {
    const { driver } = session;
    await driver.wait(
      async () => driver.executeScript(`return performance.getEntriesByName('${MARK}').length > 0`),
      PAINT_TIMEOUT_MS,
      `no ${MARK} mark`,
    );
    const paintedEpoch = await driver.executeScript(
      `return performance.timeOrigin + performance.getEntriesByName('${MARK}')[0].startTime`,
    );
    return paintedEpoch - session.startedAt;
  } finally {
    await session.stop();
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const roots = [
  mkdtempSync(join(tmpdir(), 'murtavine-cold-')),
  mkdtempSync(join(tmpdir(), 'murtavine-cold-')),
];
const programEnv = privateFolders(roots[0]);
const baselineEnv = privateFolders(roots[1]);
const runProgram = () => paintedAfterStart({ env: programEnv });
const runBaseline = () => paintedAfterStart({ env: baselineEnv, binary: MINIMAL, args: [STATIC_PAGE] });
if ((process.env.BENCH_WARMUP ?? '1') !== '0') {
  await runProgram();
  await runBaseline();
}

const program = [];
const baseline = [];
for (let i = 0; i < PAIRS; i++) {
  // Which of the two goes first alternates too, so neither always follows the other.
  if (i % 2 === 0) {
    program.push(await runProgram());
    baseline.push(await runBaseline());
  } else {
    baseline.push(await runBaseline());
    program.push(await runProgram());
  }
}
const ratios = program.map((p, i) => p / baseline[i]);
const ratio = median(ratios);
console.log(
  `cold start to the painted connect screen, ${PAIRS} alternating pairs: program median ${median(program).toFixed(0)} ms, ` +
    `minimal WebKitGTK window with a static page median ${median(baseline).toFixed(0)} ms, ` +
    `median ratio ${ratio.toFixed(2)} (target <= ${TARGET.toFixed(2)})${ratio <= TARGET ? '' : ' MISSED'}`,
);
// The last programs may still be closing: their folders go after a short while, when the
// test environment's temporary home goes anyway.
setTimeout(() => {
  for (const root of roots) rmSync(root, { recursive: true, force: true });
  process.exit(0);
}, 2000);
