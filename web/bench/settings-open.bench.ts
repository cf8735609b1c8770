// Opening the settings on Connections: from the click on the tab of a freshly opened dialog
// to the Google card painted with its loaded status, and the status requests per opening.
// Run by bench/run.mjs (`npm run bench -- settings-open`); the numbers are for reading.
// Served by its own Vite server with React's production build, as the program ships it: the
// development build's checks and strict-mode double effects would outweigh the work measured.
import type { Page } from 'playwright-core';
import { ACCOUNT, control, percentile, signIn, startProductionDevServer } from './support.mjs';

const OPENINGS = 50;
const CONTROL = { timeoutMs: 5_000 };

interface Service {
  url: string;
}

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
  const vite = await startProductionDevServer(webDir, port);
  try {
    return await measure(page, service, `http://127.0.0.1:${port}`);
  } finally {
    await vite.close();
  }
}

async function measure(page: Page, service: Service, pageUrl: string) {
  await control(
    service.url,
    'integrations',
    { google: { connected: true, email: ACCOUNT.email, scopes: ['openid'], has_refresh_token: true } },
    CONTROL,
  );
  await page.setViewportSize({ width: 1280, height: 800 });
  await signIn(page, pageUrl, service.url);

  const timings: number[] = [];
  const requestTimes: number[] = [];
  const commits: number[] = [];
  const requests: number[] = [];
  for (let i = 0; i < OPENINGS; i += 1) {
    await control(service.url, 'requests', undefined, { ...CONTROL, method: 'DELETE' });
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
    const logged = (await control(service.url, 'requests?path=/integrations/status', undefined, {
      ...CONTROL,
      method: 'GET',
    })) as unknown[];
    requests.push(logged.length);
    await page.getByRole('button', { name: 'Close settings' }).click();
    await page.getByRole('dialog', { name: 'Settings' }).waitFor({ state: 'detached' });
  }
  const round = (n: number) => Math.round(n * 10) / 10;
  return {
    openings: OPENINGS,
    p50Ms: round(percentile(timings, 50)),
    p95Ms: round(percentile(timings, 95)),
    committedP50Ms: round(percentile(commits, 50)),
    committedP95Ms: round(percentile(commits, 95)),
    statusRequestP50Ms: round(percentile(requestTimes, 50)),
    statusRequestsPerOpening: { min: Math.min(...requests), max: Math.max(...requests) },
    goal: { p95Ms: 100, statusRequestsPerOpening: 1 },
  };
}
