// Cold start to the page's first paint: the program (embedded assets, bridge, storage) beside
// a minimal WebKitGTK window (MiniBrowser) loading the same web build over loopback HTTP.
// Run inside scripts/with-test-env with MURTAVINE_PROGRAM set. Prints medians and their ratio.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { startDesktop } from '../harness.js';

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const DIST = process.env.MURTAVINE_WEB_DIST ?? new URL('../../../web/dist', import.meta.url).pathname;
// shell_minimal_window from the build (shell/tests/minimal_window.cpp).
const MINIMAL = process.env.MURTAVINE_MINIMAL_WINDOW;
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.mp3': 'audio/mpeg' };

function serveDist() {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(DIST, path === '/' ? 'index.html' : path);
    if (!file.startsWith(DIST) || !existsSync(file)) file = join(DIST, 'index.html');
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'text/html' });
    res.end(await readFile(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Milliseconds from the process start (recorded by the harness's wrapper) to the end of the
// page's load event. WebKitGTK exposes no paint-timing entries, so the load event (which follows
// the first layout of the entry document and its module script) stands in for first paint.
async function firstPaint(session) {
  const { driver } = session;
  await driver.wait(async () => (await driver.executeScript(
    "const n = performance.getEntriesByType('navigation')[0]; return n ? n.loadEventEnd : 0")) > 0, 20_000);
  const loadedEpoch = await driver.executeScript(
    "return performance.timeOrigin + performance.getEntriesByType('navigation')[0].loadEventEnd");
  return loadedEpoch - session.startedAt;
}

async function measure(options) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const session = await startDesktop(options);
    try {
      times.push(await firstPaint(session));
    } finally {
      await session.stop();
    }
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const program = await measure({});

// The minimal window prints the epoch ms of its load end; the shell records the start.
async function measureMinimal(url) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const { stdout } = await promisify(execFile)('sh', ['-c', 'date +%s%3N; exec "$0" "$1"', MINIMAL, url], { timeout: 30_000 });
    const [start, loaded] = stdout.trim().split(/\s+/).map(Number);
    times.push(loaded - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}
let baseline = null;
if (MINIMAL && existsSync(MINIMAL)) {
  const server = await serveDist();
  baseline = await measureMinimal(`http://127.0.0.1:${server.address().port}/`);
  server.close();
}
console.log(`cold start to page loaded (first paint proxy), median of ${RUNS}: program ${program.toFixed(0)} ms`);
if (baseline !== null) {
  console.log(`minimal WebKitGTK window (same page over loopback HTTP): ${baseline.toFixed(0)} ms`);
  console.log(`ratio program/minimal: ${(program / baseline).toFixed(2)}`);
} else {
  console.log('MURTAVINE_MINIMAL_WINDOW not set: no comparison');
}

process.exit(0);
