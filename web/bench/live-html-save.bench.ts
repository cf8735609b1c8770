// live-html-save: a 500 KB page with a 100 KB editable region open in the file
// browser (production build); 10 bursts of 20 characters typed at 10 a second
// into a field of the region. Per burst: from the last keystroke to the save's
// arrival at the fake (its log times), the saves it caused, and the frame's
// reloads over the run. Run by bench/run.mjs (`npm run bench -- live-html-save`).
import type { Page } from 'playwright-core';
import { control, percentile, serveProductionBuild, signIn } from './support.mjs';

const BURSTS = 10;
const BURST_TEXT = 'abcdefghijklmnopqrst';
const KEY_DELAY_MS = 100;
const PAGE_BYTES = 500_000;
const REGION_BYTES = 100_000;
const SETTLE_WAIT_MS = 1_500;
const POLL_MS = 10;
const PATH = '~/raw/big-live.html';

interface LoggedRequest {
  time: string;
  method: string;
  path: string;
}

const filler = (bytes: number, tag: string) => {
  const row = `<${tag}>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.</${tag}>\n`;
  return row.repeat(Math.ceil(bytes / row.length));
};

function bigPage(): string {
  const region = `<main data-sync-root><input id="field" oninput="this.setAttribute('value', this.value)">\n${filler(REGION_BYTES, 'p')}</main>`;
  const outside = filler(PAGE_BYTES - region.length, 'li');
  return `<!doctype html><html><head><title>Big</title></head><body><ul>${outside}</ul>${region}</body></html>`;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function liveHtmlSave({
  page,
  service,
  webDir,
  port,
}: {
  page: Page;
  service: { url: string };
  webDir: string;
  port: number;
}) {
  const app = await serveProductionBuild(webDir, { port });
  try {
    await control(service.url, 'knowledge/seed', {
      documents: [{ path: PATH, title: 'big-live.html', content: bigPage(), metadata: { live_sync: true } }],
    });
    await page.setViewportSize({ width: 1280, height: 800 });
    await signIn(page, app.url, service.url);
    await page.goto(`${app.url}/files`);
    const areas = page.getByRole('region', { name: 'File areas' });
    await areas.getByRole('button', { name: 'Private', exact: true }).click();
    await areas.getByRole('button', { name: 'raw', exact: true }).click();
    await areas.getByRole('button', { name: 'big-live.html', exact: true }).click();
    const frame = page.frameLocator('iframe.document-reader-html-frame');
    const field = frame.locator('#field');
    await field.waitFor();
    await field.evaluate((el: HTMLInputElement) => {
      // Kept on the frame's window, not on the element: an attribute would change the region.
      el.addEventListener('keydown', () => {
        (window as unknown as { lastKeyAt: number }).lastKeyAt = Date.now();
      });
    });
    await page.locator('iframe.document-reader-html-frame').evaluate((el: HTMLIFrameElement) => {
      el.dataset.loads = '0';
      el.addEventListener('load', () => {
        el.dataset.loads = String(Number(el.dataset.loads) + 1);
      });
    });

    const latencies: number[] = [];
    const savesPerBurst: number[] = [];
    for (let burst = 0; burst < BURSTS; burst += 1) {
      await control(service.url, 'requests', undefined, { method: 'DELETE' });
      await field.pressSequentially(BURST_TEXT, { delay: KEY_DELAY_MS });
      // The last keystroke as the page saw it: the time of its last keydown.
      const lastKey = await field.evaluate(() => (window as unknown as { lastKeyAt: number }).lastKeyAt);
      let put: LoggedRequest | undefined;
      while (!put) {
        const log = (await control(service.url, 'requests?method=PUT', undefined, {
          method: 'GET',
        })) as LoggedRequest[];
        put = log.find((r) => r.path.endsWith('/update'));
        if (!put) await sleep(POLL_MS);
      }
      latencies.push(Date.parse(put.time) - lastKey);
      await sleep(SETTLE_WAIT_MS);
      const log = (await control(service.url, 'requests?method=PUT', undefined, {
        method: 'GET',
      })) as LoggedRequest[];
      savesPerBurst.push(log.filter((r) => r.path.endsWith('/update')).length);
    }
    const frameReloads = await page
      .locator('iframe.document-reader-html-frame')
      .evaluate((el: HTMLIFrameElement) => Number(el.dataset.loads ?? -1));
    const result = {
      bursts: BURSTS,
      debounceMs: 750,
      p50Ms: Math.round(percentile(latencies, 50)),
      p95Ms: Math.round(percentile(latencies, 95)),
      savesPerBurst: savesPerBurst.reduce((a, b) => a + b, 0) / BURSTS,
      frameReloads,
      goal: { p95Ms: 900, savesPerBurst: 1, frameReloads: 0 },
    };
    process.stdout.write(
      `BENCH live-html-save debounce_ms=750 p50_ms=${result.p50Ms} p95_ms=${result.p95Ms} saves_per_burst=${result.savesPerBurst} frame_reloads=${result.frameReloads}\n`,
    );
    return result;
  } finally {
    await app.close();
  }
}
