// Opening the settings on Connections: from the click on the tab of a freshly opened dialog
// to the Google card painted with its loaded status, and the status requests per opening.
// Run by bench/run.mjs (`npm run bench -- settings-open`); the numbers are for reading.
import type { Page } from 'playwright-core';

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
  pageUrl,
}: {
  page: Page;
  service: Service;
  pageUrl: string;
}) {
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
  const requests: number[] = [];
  for (let i = 0; i < OPENINGS; i += 1) {
    await control(service.url, 'requests', undefined, 'DELETE');
    await page.locator('.profile-trigger').click();
    await page.getByRole('menuitem', { name: 'Settings' }).click();
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    const ms = await page.evaluate(
      () =>
        new Promise<number>((resolve) => {
          const tab = [...document.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((b) =>
            b.textContent?.startsWith('Connections'),
          );
          if (!tab) throw new Error('no Connections tab');
          const start = performance.now();
          tab.click();
          const check = () => {
            if (document.querySelector('#personal-connection-panel-google .integration-status.connected')) {
              // The frame after the one that drew the status is the one that shows it.
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
            } else {
              requestAnimationFrame(check);
            }
          };
          check();
        }),
    );
    timings.push(ms);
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
    statusRequestsPerOpening: { min: Math.min(...requests), max: Math.max(...requests) },
    goal: { p95Ms: 100, statusRequestsPerOpening: 1 },
  };
}
