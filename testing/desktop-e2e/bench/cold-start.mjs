// Cold start to the painted connect screen: the program beside a minimal WebKitGTK window
// (shell_minimal_window) loading a static page: by default the same web build served as plain
// files over loopback HTTP (the same page, so the ratio is what the program adds: its asset
// scheme, bridge, storage and start-up); BENCH_BASELINE=static loads a hand-written page of the
// connect screen's kind instead (connect-static.html). Both are started the same way,
// by WebKitWebDriver through the harness, each with XDG folders of its own kept across its runs
// (after one untimed start, so shader and font caches are as warm as a user's); both pages mark the paint
// ("connect-screen-painted": the timeout queued from the first frame callback runs once that frame
// is drawn), and the time counts from the process start the harness's wrapper records.
// Runs alternate program and baseline, BENCH_PAIRS pairs (10), and the median of the per-pair
// ratios is printed on one line. BENCH_WARMUP=0 leaves out the untimed first starts.
// Run inside scripts/with-test-env with MURTAVINE_PROGRAM and MURTAVINE_MINIMAL_WINDOW set.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { privateFolders, startDesktop } from '../harness.js';

const PAIRS = Number(process.env.BENCH_PAIRS ?? 10);
const TARGET = 1.1;
const MARK = 'connect-screen-painted';
const PAINT_TIMEOUT_MS = 30_000;
const MINIMAL = process.env.MURTAVINE_MINIMAL_WINDOW;
const STATIC_PAGE = pathToFileURL(fileURLToPath(new URL('./connect-static.html', import.meta.url))).href;
const BASELINE = process.env.BENCH_BASELINE ?? 'web';
const DIST = process.env.MURTAVINE_WEB_DIST ?? fileURLToPath(new URL('../../../web/dist', import.meta.url));
const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.wasm': 'application/wasm',
};

// The web build as plain files; unknown paths get the entry page, as the program's scheme does.
function serveDist() {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(
      /^(\.\.[/\\])+/,
      '',
    );
    let file = join(DIST, path === '/' ? 'index.html' : path);
    if (!file.startsWith(DIST) || !existsSync(file)) file = join(DIST, 'index.html');
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(await readFile(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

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
const server = BASELINE === 'static' ? null : await serveDist();
const baselineUrl = server ? `http://127.0.0.1:${server.address().port}/` : STATIC_PAGE;
const runBaseline = () => paintedAfterStart({ env: baselineEnv, binary: MINIMAL, args: [baselineUrl] });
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
    `minimal WebKitGTK window with ${server ? 'the web build as static files' : 'a static page'} median ${median(baseline).toFixed(0)} ms, ` +
    `median ratio ${ratio.toFixed(2)} (target <= ${TARGET.toFixed(2)})${ratio <= TARGET ? '' : ' MISSED'}`,
);
// The last programs may still be closing: their folders go after a short while, when the
// test environment's temporary home goes anyway.
server?.close();
setTimeout(() => {
  for (const root of roots) rmSync(root, { recursive: true, force: true });
  process.exit(0);
}, 2000);
