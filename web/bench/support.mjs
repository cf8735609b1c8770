// What the browser benchmarks share: the fake service and its control routes, the app
// served as it ships, the sign-in, in-page probes and the percentile of a sample.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { readFile, writeFile } from 'node:fs/promises';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build, createServer, preview, transformWithOxc } from 'vite';

const FAKE_SERVICE = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  '../../testing/fake-service/server.mjs',
);
const START_TIMEOUT_MS = 20_000;
export const ACCOUNT = { email: 'ada@example.test', password: 'correct-horse' };

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function startFakeService() {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [FAKE_SERVICE, '--port', '0'], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error('fake service did not start in time'));
    }, START_TIMEOUT_MS);
    child.stdout.once('data', (chunk) => {
      clearTimeout(timer);
      const { port } = JSON.parse(String(chunk).split('\n')[0]);
      resolve({ url: `http://127.0.0.1:${port}`, stop: () => child.kill('SIGTERM') });
    });
  });
}

/** One call to the fake service's `/__control/<name>`; its JSON answer. */
export async function control(base, name, body, { method = 'POST', timeoutMs = 10_000 } = {}) {
  const res = await fetch(`${base}/__control/${name}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  if (!res.ok) throw new Error(`control ${name} failed: ${res.status}`);
  return res.json();
}

/** Nearest rank: the smallest value with at least p percent of the sample at or below it. */
export function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))] ?? NaN;
}

/** The middle value (the mean of the two middle ones for an even count). */
export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/**
 * The app built as it ships and served by Vite's preview server on loopback (port 0: any
 * free one). The build goes to outDir, or with `temporary` to a fresh folder that close()
 * removes, so that runs side by side do not overwrite each other's build.
 */
export async function serveProductionBuild(
  webDir,
  { port = 0, outDir = path.join(webDir, 'node_modules/.bench-dist'), temporary = false } = {},
) {
  const configFile = path.join(webDir, 'vite.config.ts');
  const dir = temporary ? mkdtempSync(path.join(tmpdir(), 'murtavine-bench-')) : outDir;
  // A dev server started earlier in the process leaves NODE_ENV at "development", and the
  // build would then bundle React's development code.
  const environment = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    try {
      await build({
        root: webDir,
        configFile,
        mode: 'production',
        logLevel: 'error',
        // BENCH_UNMINIFIED=1 keeps function names for reading a profile.
        build: { outDir: dir, emptyOutDir: true, ...(process.env.BENCH_UNMINIFIED ? { minify: false } : {}) },
      });
    } finally {
      if (environment === undefined) delete process.env.NODE_ENV;
      else process.env.NODE_ENV = environment;
    }
    const server = await preview({
      root: webDir,
      configFile,
      logLevel: 'error',
      build: { outDir: dir },
      preview: { host: '127.0.0.1', port, strictPort: true },
    });
    return {
      url: `http://127.0.0.1:${server.httpServer.address().port}`,
      outDir: dir,
      close: async () => {
        await new Promise((resolve) => server.httpServer.close(resolve));
        if (temporary) rmSync(dir, { recursive: true, force: true });
      },
    };
  } catch (error) {
    if (temporary) rmSync(dir, { recursive: true, force: true });
    throw error;
  }
}

/**
 * A Vite dev server with React's production build: the development build's checks and
 * strict-mode double effects would outweigh the work measured.
 */
export async function startProductionDevServer(webDir, port) {
  process.env.NODE_ENV = 'production';
  const vite = await createServer({
    root: webDir,
    configFile: path.join(webDir, 'vite.config.ts'),
    mode: 'production',
    cacheDir: 'node_modules/.vite-bench',
    server: { host: '127.0.0.1', port, strictPort: true },
    logLevel: 'error',
  });
  await vite.listen();
  return vite;
}

/** Connects the connect screen at appUrl to the service and signs in. */
export async function signIn(page, appUrl, serviceUrl, account = ACCOUNT) {
  await page.goto(`${appUrl}/`);
  await page.getByLabel('Murtavine URL').fill(serviceUrl);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Email').fill(account.email);
  await page.getByLabel('Password').fill(account.password);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByRole('region', { name: 'Murtavine intelligence hub' }).waitFor();
}

/** Runs a TypeScript probe under bench/ in every page the tab loads, before the page's own scripts. */
export async function addProbe(page, webDir, probe) {
  const { code } = await transformWithOxc(await readFile(path.join(webDir, probe), 'utf8'), probe);
  // An init script is a classic script: the module marker goes.
  await page.addInitScript({ content: `(() => {${code.replace(/export\s*\{\s*\};?/, '')}})();` });
}

/** Starts the page's CPU profiler, sampling every `intervalUs` microseconds (for BENCH_CPU_PROFILE). */
export async function startProfile(cdp, intervalUs) {
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: intervalUs });
  await cdp.send('Profiler.start');
}

/** Stops the profiler started by `startProfile` and writes its profile to `file`. */
export async function saveProfile(cdp, file) {
  const { profile } = await cdp.send('Profiler.stop');
  await writeFile(file, JSON.stringify(profile));
}
