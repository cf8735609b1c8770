/// <reference types="node" />
// attachment-upload: a 10 MB ".pdf" and a 1 MB ".md" chosen in the composer of the
// browser runtime. Prints, per file, the milliseconds from the choice to its chip
// reading "ready" and the peak growth of the JS heap meanwhile (CDP
// Runtime.getHeapUsage every 50 ms). The page copies each file into a byte array
// for the bridge, which is the cost watched here. Served from a production build.
import type { Page } from 'playwright-core';
import { serveProductionBuild, signIn } from './support.mjs';

const MB = 1024 * 1024;
const FILES = [
  { name: 'report.pdf', bytes: 10 * MB },
  { name: 'notes.md', bytes: 1 * MB },
];
const SAMPLE_MS = 50;
const GOAL = { tenMbReadyMs: 2000, heapGrowthBelowFileSizeTimes: 8 };

export async function attachmentUpload({
  page,
  serviceUrl,
  webDir,
}: {
  page: Page;
  serviceUrl: string;
  webDir: string;
}) {
  const app = await serveProductionBuild(webDir, { temporary: true });
  try {
    await signIn(page, app.url, serviceUrl);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.enable');
    const results = [];
    for (const file of FILES) {
      const buffer = Buffer.alloc(file.bytes, 0x61);
      await cdp.send('HeapProfiler.collectGarbage');
      const base = (await cdp.send('Runtime.getHeapUsage')).usedSize;
      let peak = base;
      let sampling = true;
      const sampler = (async () => {
        while (sampling) {
          peak = Math.max(peak, (await cdp.send('Runtime.getHeapUsage')).usedSize);
          await new Promise((resolve) => setTimeout(resolve, SAMPLE_MS));
        }
      })();
      // Timed in the page from the input's change, so handing the file to the browser is left out.
      await page.evaluate((name) => {
        const w = window as unknown as { uploadReadyMs?: Promise<number> };
        const input = document.querySelector<HTMLInputElement>('.composer input[type="file"]')!;
        w.uploadReadyMs = new Promise<number>((resolve) => {
          input.addEventListener(
            'change',
            () => {
              const t0 = performance.now();
              const ready = () =>
                [...document.querySelectorAll('.composer-attachment-chip.ready')].some((chip) =>
                  chip.textContent?.includes(name),
                );
              const observer = new MutationObserver(() => {
                if (!ready()) return;
                observer.disconnect();
                resolve(performance.now() - t0);
              });
              observer.observe(document.body, { childList: true, subtree: true, attributes: true });
            },
            { capture: true, once: true },
          );
        });
      }, file.name);
      await page
        .locator('.composer input[type="file"]')
        .setInputFiles({ name: file.name, mimeType: '', buffer });
      const readyMs = await page.evaluate(
        () => (window as unknown as { uploadReadyMs: Promise<number> }).uploadReadyMs,
      );
      sampling = false;
      await sampler;
      results.push({
        file: file.name,
        megabytes: file.bytes / MB,
        readyMs: Math.round(readyMs),
        peakHeapGrowthMb: Math.round(((peak - base) / MB) * 10) / 10,
        heapGrowthPerFileSize: Math.round(((peak - base) / file.bytes) * 10) / 10,
      });
      await page.getByRole('button', { name: `Remove ${file.name}` }).click();
    }
    return { files: results, sampleEveryMs: SAMPLE_MS, goal: GOAL };
  } finally {
    await app.close();
  }
}
