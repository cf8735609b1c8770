// initial-load: the production build's connect screen. Prints the script a first load
// fetches (entry and its preloads, gzipped) and the first contentful paint of the
// connect screen against a static page of the same look: cold loads in pairs, which of
// the two goes first alternating, and the median of the per-pair ratios.
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { median, serveProductionBuild } from './support.mjs';

const STATIC_PAGE = 'connect-static.html';
const FCP_TARGET = 1.5;

/** The scripts index.html loads before anything is drawn, each gzipped. */
async function initialScripts(outDir) {
  const html = await readFile(path.join(outDir, 'index.html'), 'utf8');
  const urls = [
    ...html.matchAll(/<script[^>]+src="([^"]+\.js)"/g),
    ...html.matchAll(/<link[^>]+rel="modulepreload"[^>]+href="([^"]+\.js)"/g),
  ].map((m) => m[1]);
  const files = await Promise.all(
    [...new Set(urls)].map(async (url) => ({
      url,
      gzipBytes: gzipSync(await readFile(path.join(outDir, url))).length,
    })),
  );
  return files;
}

/**
 * The page the build serves, its scripts taken out: the connect screen it carries, with the same
 * style sheet, and nothing to run. What the app pays over it is its scripts.
 */
async function writeStaticTwin(outDir) {
  const html = await readFile(path.join(outDir, 'index.html'), 'utf8');
  const twin = html
    .replace(/<script\b[^>]*>[\s\S]*?<\/script>\s*/g, '')
    .replace(/<link[^>]+rel="modulepreload"[^>]*>\s*/g, '');
  if (!twin.includes('aria-label="Connect to Murtavine"')) {
    throw new Error('index.html carries no connect screen: the static twin would be an empty page');
  }
  await writeFile(path.join(outDir, STATIC_PAGE), twin);
}

/** One cold load (fresh context, empty cache): ms to the first contentful paint. */
async function firstContentfulPaint(browser, url) {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(url);
    return await page.evaluate(
      () =>
        new Promise((resolve) => {
          new PerformanceObserver((list) => {
            const fcp = list.getEntriesByName('first-contentful-paint')[0];
            if (fcp) resolve(fcp.startTime);
          }).observe({ type: 'paint', buffered: true });
        }),
    );
  } finally {
    await context.close();
  }
}

export async function initialLoad({ browser, webDir, port, pairs }) {
  const app = await serveProductionBuild(webDir, { port });
  try {
    const scripts = await initialScripts(app.outDir);
    const initialKb = scripts.reduce((sum, f) => sum + f.gzipBytes, 0) / 1024;
    const appUrl = `${app.url}/`;
    await writeStaticTwin(app.outDir);
    const staticUrl = `${app.url}/${STATIC_PAGE}`;
    const appLoads = [];
    const plain = [];
    // Alternated, so that the machine's load drifts over both alike and neither side always
    // follows the other.
    for (let i = 0; i < pairs; i += 1) {
      if (i % 2 === 0) {
        appLoads.push(await firstContentfulPaint(browser, appUrl));
        plain.push(await firstContentfulPaint(browser, staticUrl));
      } else {
        plain.push(await firstContentfulPaint(browser, staticUrl));
        appLoads.push(await firstContentfulPaint(browser, appUrl));
      }
    }
    const appMs = median(appLoads);
    const staticMs = median(plain);
    const ratio = median(appLoads.map((ms, i) => ms / plain[i]));
    process.stdout.write(
      `BENCH web initial-js gzip_kb=${initialKb.toFixed(1)} files=${scripts.length} target_kb=130\n`,
    );
    process.stdout.write(
      `BENCH web connect-fcp app_ms=${appMs.toFixed(1)} static_ms=${staticMs.toFixed(1)} ratio=${ratio.toFixed(2)} pairs=${pairs} target=${FCP_TARGET.toFixed(2)}${ratio <= FCP_TARGET ? '' : ' MISSED'}\n`,
    );
    return {
      initialJsGzipKb: +initialKb.toFixed(1),
      initialScripts: scripts,
      pairs,
      appFcpMs: +appMs.toFixed(1),
      staticFcpMs: +staticMs.toFixed(1),
      fcpRatio: +ratio.toFixed(2),
      goal: { initialJsGzipKb: 130, fcpRatio: FCP_TARGET },
    };
  } finally {
    await app.close();
  }
}
