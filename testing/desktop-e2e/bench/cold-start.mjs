// Cold start to the painted connect screen, and the process tree's peak memory, of the program
// beside a minimal WebKitGTK window (shell_minimal_window) showing:
//   - a static twin of the connect screen: the page the program serves, which carries that screen
//     as markup, its scripts taken out and its style sheet and images written into it, saved once
//     before the timed runs;
//   - the web build served as plain files over loopback HTTP (the same page and scripts, so this
//     ratio is what the program adds: its asset scheme, bridge, storage and start-up).
// Every run is cold: it gets a session of its own from scripts/with-test-env (a fresh X server,
// D-Bus session, unlocked keyring and home) and fresh XDG folders, and nothing is started untimed
// first. Each side is started the same way, by WebKitWebDriver through the harness; both pages
// mark the paint ("connect-screen-painted", in a timeout queued from the second frame callback
// after the screen is drawn: WebKit starts a frame only once the one before it is on screen, and
// a window's first frame waits for the window's own first drawing, so a mark from the first frame
// callback would come before a static page is visible at all), and the time counts from the
// process start the harness's wrapper records. Memory is the sum of every process's peak resident size (VmHWM) in the tree under the
// wrapper (UI, web and network processes) once the page has painted and settled.
// Runs go in rounds of one start of each side, the order reversed every other round, BENCH_PAIRS
// rounds (10); each row prints the median of its per-round ratios. BENCH_CPUS pins every run
// with taskset (e.g. BENCH_CPUS=2-5).
// Run with MURTAVINE_PROGRAM and MURTAVINE_MINIMAL_WINDOW set (inside scripts/with-test-env or not).
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { SCREENS, privateFolders, processesUnder, startDesktop } from '../harness.js';

const PAIRS = Number(process.env.BENCH_PAIRS ?? 10);
const TARGET = { time: 1.05, memory: 1.05 };
const MARK = 'connect-screen-painted';
const PAINT_TIMEOUT_MS = 30_000;
// After the paint, the time the start-up's own work gets before the memory is read.
const SETTLE_MS = 1_500;
const RUN_TIMEOUT_MS = 120_000;
const SELF = fileURLToPath(import.meta.url);
const WITH_TEST_ENV = fileURLToPath(new URL('../../../scripts/with-test-env', import.meta.url));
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

// Inside a run's session, its folders go with the session.
const scratch = (prefix) => mkdtempSync(join(process.env.MURTAVINE_TEST_ENV_DIR ?? tmpdir(), prefix));

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// ---- Inside one run's own session --------------------------------------------------------------

function statusField(pid, key) {
  try {
    const line = readFileSync(`/proc/${pid}/status`, 'utf8')
      .split('\n')
      .find((l) => l.startsWith(`${key}:`));
    return line ? Number(line.split(/\s+/)[1]) : 0;
  } catch {
    return 0;
  }
}

async function waitForPaint(driver) {
  await driver.wait(
    async () => driver.executeScript(`return performance.getEntriesByName('${MARK}').length > 0`),
    PAINT_TIMEOUT_MS,
    `no ${MARK} mark`,
  );
  // The page's own start too: what comes before it is the processes' start-up.
  return driver.executeScript(
    `return [performance.timeOrigin, performance.timeOrigin + performance.getEntriesByName('${MARK}')[0].startTime]`,
  );
}

// One start: milliseconds from the process start to the paint, and the tree's peak memory.
async function oneRun(side, url) {
  const env = privateFolders(scratch('cold-'));
  const options = side === 'program' ? { env } : { env, binary: process.env.MURTAVINE_MINIMAL_WINDOW, args: [url] };
  const session = await startDesktop(options);
  try {
    const [pageEpoch, paintedEpoch] = await waitForPaint(session.driver);
    await sleep(SETTLE_MS);
    const peaks = processesUnder(session.wrapper).map((pid) => ({
      name: readFileSync(`/proc/${pid}/comm`, 'utf8').trim(),
      kib: statusField(pid, 'VmHWM'),
    }));
    return {
      ms: paintedEpoch - session.startedAt,
      pageMs: pageEpoch - session.startedAt,
      peakKiB: peaks.reduce((sum, p) => sum + p.kib, 0),
      processes: peaks.filter((p) => p.kib > 0),
    };
  } finally {
    await session.stop();
  }
}

// The page the program serves, as one file with no script but the paint mark: the connect screen
// it carries, its style sheets and images written into it. What the program pays over it is its
// scripts, its asset scheme, bridge and start-up.
async function writeTwin(file) {
  const session = await startDesktop({ env: privateFolders(scratch('twin-')) });
  try {
    await waitForPaint(session.driver);
    const html = await session.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const asText = async (url) => (await fetch(url)).text();
      const asDataUrl = async (url) => {
        const blob = await (await fetch(url)).blob();
        return new Promise((resolve) => {
          const reader = new FileReader();
          reader.onload = () => resolve(reader.result);
          reader.readAsDataURL(blob);
        });
      };
      (async () => {
        const page = new DOMParser().parseFromString(await asText('/'), 'text/html');
        if (!page.querySelector('${SCREENS.connect}')) throw new Error('the served page carries no connect screen');
        for (const node of page.querySelectorAll('script, link[rel="modulepreload"]')) node.remove();
        for (const link of page.querySelectorAll('link[rel="stylesheet"]')) {
          const style = page.createElement('style');
          style.textContent = await asText(link.getAttribute('href'));
          link.replaceWith(style);
        }
        for (const node of page.querySelectorAll('img[src], link[rel="icon"]')) {
          const attribute = node.hasAttribute('src') ? 'src' : 'href';
          node.setAttribute(attribute, await asDataUrl(node.getAttribute(attribute)));
        }
        const mark = page.createElement('script');
        mark.textContent = "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => performance.mark('${MARK}'), 0)));";
        page.body.append(mark);
        return '<!doctype html>\\n' + page.documentElement.outerHTML;
      })().then(done, (error) => done('failed: ' + error));`);
    if (!html.startsWith('<!doctype')) throw new Error(`no static twin: ${html}`);
    writeFileSync(file, html);
  } finally {
    await session.stop();
  }
}

// ---- The rounds ---------------------------------------------------------------------------------

// The web build as plain files; unknown paths get the entry page, as the program's scheme does.
function serveDist() {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(DIST, path === '/' ? 'index.html' : path);
    if (!file.startsWith(DIST) || !existsSync(file)) file = join(DIST, 'index.html');
    res.writeHead(200, {
      'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
    });
    res.end(await readFile(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Runs this file with args in a session of its own; answers the JSON its last line prints.
function inFreshSession(args) {
  const cpus = process.env.BENCH_CPUS;
  const command = cpus ? ['taskset', '-c', cpus, WITH_TEST_ENV] : [WITH_TEST_ENV];
  const env = { ...process.env };
  // Not the caller's session: with-test-env makes a new one only when not already inside one.
  delete env.MURTAVINE_TEST_ENV_INNER;
  return new Promise((resolve, reject) => {
    const child = spawn(command[0], [...command.slice(1), process.execPath, SELF, ...args], {
      env,
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), RUN_TIMEOUT_MS);
    child.once('exit', (code) => {
      clearTimeout(timer);
      const last = out.trim().split('\n').pop() ?? '';
      if (code !== 0 || !last.startsWith('{')) reject(new Error(`run ${args.join(' ')} failed (exit ${code})`));
      else resolve(JSON.parse(last));
    });
  });
}

function row(label, ours, theirs, unit, format, target) {
  const ratios = ours.map((value, i) => value / theirs[i]);
  const ratio = median(ratios);
  console.log(
    `${label}, ${ours.length} alternating rounds: program median ${format(median(ours))} ${unit}, ` +
      `baseline median ${format(median(theirs))} ${unit}, median ratio ${ratio.toFixed(2)}` +
      (target === undefined ? '' : ` (target <= ${target.toFixed(2)})${ratio <= target ? '' : ' MISSED'}`),
  );
}

async function main() {
  const minimal = process.env.MURTAVINE_MINIMAL_WINDOW;
  if (!minimal || !existsSync(minimal)) {
    console.error('set MURTAVINE_MINIMAL_WINDOW to the built shell_minimal_window');
    process.exit(1);
  }
  const work = mkdtempSync(join(tmpdir(), 'murtavine-cold-bench-'));
  const twinFile = join(work, 'connect-twin.html');
  await inFreshSession(['--twin', twinFile]);
  const twinUrl = pathToFileURL(twinFile).href;
  const server = existsSync(join(DIST, 'index.html')) ? await serveDist() : null;
  if (!server) console.log(`no web build in ${DIST}: the row against it is left out`);
  const sides = { program: null, twin: twinUrl };
  if (server) sides.web = `http://127.0.0.1:${server.address().port}/`;
  const results = Object.fromEntries(Object.keys(sides).map((side) => [side, []]));
  try {
    for (let i = 0; i < PAIRS; i++) {
      // The order reverses every other round, so no side always follows another.
      const order = i % 2 === 0 ? Object.keys(sides) : Object.keys(sides).reverse();
      for (const side of order) {
        results[side].push(await inFreshSession(['--one', side, sides[side] ?? '']));
      }
    }
  } finally {
    server?.close();
    rmSync(work, { recursive: true, force: true });
  }
  const ms = (side) => results[side].map((r) => r.ms);
  const mib = (side) => results[side].map((r) => r.peakKiB / 1024);
  const whole = (v) => v.toFixed(0);
  row(
    'cold start to the painted connect screen vs a minimal window with its static twin',
    ms('program'),
    ms('twin'),
    'ms',
    whole,
    TARGET.time,
  );
  row(
    'process tree peak memory vs a minimal window with the static twin',
    mib('program'),
    mib('twin'),
    'MiB',
    (v) => v.toFixed(1),
    TARGET.memory,
  );
  if (server) {
    row(
      'cold start to the painted connect screen vs a minimal window with the web build as static files',
      ms('program'),
      ms('web'),
      'ms',
      whole,
    );
  }
  for (const side of Object.keys(sides)) {
    const page = results[side].map((r) => r.pageMs);
    const drawn = results[side].map((r) => r.ms - r.pageMs);
    console.log(
      `${side}: median ${whole(median(page))} ms from the process start to the page's start, ${whole(median(drawn))} ms from there to the paint`,
    );
  }
  for (const side of Object.keys(sides)) {
    const last = results[side].at(-1);
    console.log(
      `${side} processes of the last run: ${last.processes.map((p) => `${p.name} ${(p.kib / 1024).toFixed(1)} MiB`).join(', ')}`,
    );
  }
}

const [mode, ...rest] = process.argv.slice(2);
if (mode === '--one') {
  console.log(JSON.stringify(await oneRun(rest[0], rest[1])));
  process.exit(0);
} else if (mode === '--twin') {
  await writeTwin(rest[0]);
  console.log('{}');
  process.exit(0);
} else {
  await main();
  process.exit(0);
}
