// Opening the settings on Connections: from the click on the tab of a freshly opened dialog
// to the Google card painted with its loaded status, and the status requests per opening.
// Run by bench/run.mjs (`npm run bench -- settings-open`); the numbers are for reading.
// Served by its own Vite server with React's production build, as the program ships it: the
// development build's checks and strict-mode double effects would outweigh the work measured.
import path from 'node:path';
import type { Page } from 'playwright-core';
import { createServer } from 'vite';

const OPENINGS = 50;
const ACCOUNT = { email: 'ada@example.test', password: 'correct-horse' };

interface Service {
  url: string;
}

async function control(base: string, name: string, body?: unknown, method = 'POST'): Promise<unknown> {
  const res = await fetch(`${base}/__control/${name}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(5_000),
  });
  if (!res.ok) throw new Error(`control ${name} failed: ${res.status}`);
  return res.json();
}

const percentile = (sorted: number[], p: number) =>
  sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] ?? NaN;

export async function settingsOpen({
  page,
  service,
  webDir,
  port,
}: {
  page: Page;
  service: Service;
  webDir: string;
  port: number;
}) {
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
  try {
    return await measure(page, service, `http://127.0.0.1:${port}`);
  } finally {
    await vite.close();
  }
}

async function measure(page: Page, service: Service, pageUrl: string) {
  await control(service.url, 'integrations', {
    google: { connected: true, email: ACCOUNT.email, scopes: ['openid'], has_refresh_token: true },
  });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(`${pageUrl}/`);
  await page.getByLabel('Murtavine URL').fill(service.url);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Email').fill(ACCOUNT.email);
  await page.getByLabel('Password').fill(ACCOUNT.password);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByRole('region', { name: 'Murtavine intelligence hub' }).waitFor();

  const timings: number[] = [];
  const requestTimes: number[] = [];
  const commits: number[] = [];
  const requests: number[] = [];
  for (let i = 0; i < OPENINGS; i += 1) {
    await control(service.url, 'requests', undefined, 'DELETE');
    await page.locator('.profile-trigger').click();
    await page.getByRole('menuitem', { name: 'Settings' }).click();
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    const { painted, committed } = await page.evaluate(
      () =>
        new Promise<{ painted: number; committed: number }>((resolve) => {
          const tab = [...document.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((b) =>
            b.textContent?.startsWith('Connections'),
          );
          if (!tab) throw new Error('no Connections tab');
          const shown = () =>
            document.querySelector('#personal-connection-panel-google .integration-status.connected');
          let committed = 0;
          const observer = new MutationObserver(() => {
            if (committed === 0 && shown()) committed = performance.now() - start;
          });
          observer.observe(document.body, { subtree: true, childList: true, characterData: true });
          const start = performance.now();
          tab.click();
          const check = () => {
            if (shown()) {
              // Seen in a frame's callbacks: that frame paints it, and a task queued now runs
              // after the paint.
              setTimeout(() => {
                observer.disconnect();
                resolve({ painted: performance.now() - start, committed });
              }, 0);
            } else {
              requestAnimationFrame(check);
            }
          };
          requestAnimationFrame(check);
        }),
    );
    timings.push(painted);
    commits.push(committed);
    requestTimes.push(
      await page.evaluate(() => {
        const entries = performance
          .getEntriesByType('resource')
          .map((e) => e as PerformanceResourceTiming)
          .filter((e) => e.name.endsWith('/integrations/status') && e.initiatorType === 'fetch');
        performance.clearResourceTimings();
        const last = entries[entries.length - 1];
        return last ? last.duration : NaN;
      }),
    );
    const logged = (await control(
      service.url,
      'requests?path=/integrations/status',
      undefined,
      'GET',
    )) as unknown[];
    requests.push(logged.length);
    await page.getByRole('button', { name: 'Close settings' }).click();
    await page.getByRole('dialog', { name: 'Settings' }).waitFor({ state: 'detached' });
  }
  const sorted = [...timings].sort((a, b) => a - b);
  const round = (n: number) => Math.round(n * 10) / 10;
  return {
    openings: OPENINGS,
    p50Ms: round(percentile(sorted, 50)),
    p95Ms: round(percentile(sorted, 95)),
    committedP50Ms: round(
      percentile(
        [...commits].sort((a, b) => a - b),
        50,
      ),
    ),
    committedP95Ms: round(
      percentile(
        [...commits].sort((a, b) => a - b),
        95,
      ),
    ),
    statusRequestP50Ms: round(
      percentile(
        [...requestTimes].sort((a, b) => a - b),
        50,
      ),
    ),
    statusRequestsPerOpening: { min: Math.min(...requests), max: Math.max(...requests) },
    goal: { p95Ms: 100, statusRequestsPerOpening: 1 },
  };
}
