/// <reference types="node" />
// slide-deck-200: a deck of 200 slides (a layout class, a table and code every
// tenth) opened in the file browser BENCH_DECK_OPENS times (40), from the click on
// its row to reveal.js ready in the frame with all 200 sections. The first open
// also loads the slide library and is reported apart; the p50 and p95 are over
// the later opens, where a p95 is not merely their maximum. Then the print page's
// own time, from its start, to 200 ".pdf-page" blocks. Served from a
// production build.
import type { Frame, Page } from 'playwright-core';
import { control, percentile, serveProductionBuild, signIn } from './support.mjs';

const SLIDES = 200;
const OPENS = Math.max(2, Number(process.env.BENCH_DECK_OPENS ?? 40));
const PRINTS = 3;
const DECK = { path: '~/decks/two-hundred.md', title: 'Two hundred', slides: SLIDES };
const GOAL = { openP95Ms: 2_000, printLayoutMs: 3_000 };
const WAIT_MS = 30_000;

/**
 * Runs in the window before its scripts. Deck frames get a probe at the top of
 * their page (an init script reaches a srcdoc frame too late): it notes the
 * wall-clock time reveal.js reports ready and tells the window. A print page
 * notes, from its own start, when its print view holds every page; its print()
 * does nothing.
 */
function frameProbe(slides: number) {
  if (window.top !== window) {
    window.print = () => undefined;
    const pages = () => document.querySelectorAll('.pdf-page').length;
    const laidOut = () => {
      if (pages() < slides || 'printLayout' in window) return;
      Object.assign(window, { printLayout: { ms: performance.now(), pages: pages() } });
    };
    laidOut();
    new MutationObserver(laidOut).observe(document, { childList: true, subtree: true });
    return;
  }
  const deckProbe = `(function () {
    var reveal;
    Object.defineProperty(window, 'Reveal', { configurable: true, get: function () { return reveal; }, set: function (value) {
      reveal = value;
      value.on('ready', function () {
        var sections = document.querySelectorAll('.slides > section').length;
        window.top.postMessage({ type: 'bench:deck-ready', at: performance.timeOrigin + performance.now(), sections: sections }, '*');
      });
    } });
  })();`;
  const withProbe = (html: string) =>
    html.includes('RevealMarkdown') && !html.includes('bench:deck-ready')
      ? html.replace('<head>', `<head><script>${deckProbe}</script>`)
      : html;
  const setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (name: string, value: string) {
    const probed =
      this instanceof HTMLIFrameElement && name.toLowerCase() === 'srcdoc' ? withProbe(value) : value;
    setAttribute.call(this, name, probed);
  };
  const readyAt: number[] = [];
  Object.assign(window, { deckReadyAt: readyAt });
  window.addEventListener('message', (event: MessageEvent) => {
    const data = event.data as { type?: string; at?: number; sections?: number } | null;
    if (data?.type !== 'bench:deck-ready' || typeof data.at !== 'number') return;
    if (data.sections !== slides) throw new Error(`the deck frame holds ${data.sections} sections`);
    readyAt.push(data.at);
  });
}

/** Clicks the row in the page itself and answers the milliseconds until the deck frame is ready. */
async function openDeck(page: Page): Promise<number> {
  return page.evaluate(
    ({ name, waitMs }) =>
      new Promise<number>((resolve, reject) => {
        const readyAt = (window as unknown as { deckReadyAt: number[] }).deckReadyAt;
        const before = readyAt.length;
        const row = [
          ...document.querySelectorAll<HTMLElement>('section[aria-label="File areas"] button'),
        ].find((button) => button.textContent === name);
        if (!row) return reject(new Error(`no row ${name}`));
        const started = performance.timeOrigin + performance.now();
        const timer = setInterval(() => {
          if (readyAt.length > before) {
            clearInterval(timer);
            resolve((readyAt[before] ?? NaN) - started);
          } else if (performance.timeOrigin + performance.now() - started > waitMs) {
            clearInterval(timer);
            reject(new Error('the deck never became ready'));
          }
        }, 5);
        row.click();
      }),
    { name: 'two-hundred.md', waitMs: WAIT_MS },
  );
}

async function printLayout(page: Page): Promise<number> {
  const popupOpened = page.waitForEvent('popup', { timeout: WAIT_MS });
  await page.getByRole('button', { name: 'Print page' }).click();
  const popup = await popupOpened;
  try {
    await popup.waitForSelector('iframe', { timeout: WAIT_MS });
    const frame = popup.frames().find((f) => f !== popup.mainFrame()) as Frame;
    const handle = await frame.waitForFunction(
      () => (window as unknown as { printLayout?: { ms: number; pages: number } }).printLayout,
      undefined,
      { timeout: WAIT_MS },
    );
    const { ms, pages } = (await handle.jsonValue()) as { ms: number; pages: number };
    if (pages !== SLIDES) throw new Error(`the print page laid out ${pages} pages`);
    return ms;
  } finally {
    await popup.close();
  }
}

export async function slideDeck({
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
    await control(serviceUrl, 'reset', {});
    await control(serviceUrl, 'knowledge/seed', { decks: [DECK] });
    await page.context().addInitScript(frameProbe, SLIDES);
    await page.setViewportSize({ width: 1280, height: 800 });
    await signIn(page, app.url, serviceUrl);
    await page.goto(`${app.url}/files`);
    const areas = page.getByRole('region', { name: 'File areas' });
    await areas.getByRole('button', { name: 'Private', exact: true }).click();
    await areas.getByRole('button', { name: 'decks', exact: true }).click();
    await areas.getByRole('button', { name: 'raw', exact: true }).click();

    const opens: number[] = [];
    for (let i = 0; i < OPENS; i += 1) {
      opens.push(await openDeck(page));
      await areas.getByRole('button', { name: 'welcome.md', exact: true }).click();
      await page.locator('.file-browser-markdown').waitFor();
    }
    await areas.getByRole('button', { name: 'two-hundred.md', exact: true }).click();
    await page.locator('.slide-doc-view iframe').waitFor();
    const prints: number[] = [];
    for (let i = 0; i < PRINTS; i += 1) prints.push(await printLayout(page));

    // The first open also fetches and runs reveal.js's chunk: a figure of its own.
    const [first, ...later] = opens;
    const result = {
      slides: SLIDES,
      opens: OPENS,
      openP50Ms: Math.round(percentile(later, 50)),
      openP95Ms: Math.round(percentile(later, 95)),
      firstOpenMs: Math.round(first ?? NaN),
      printLayoutMs: Math.round(percentile(prints, 50)),
      printLayoutRunsMs: prints.map(Math.round),
      goal: GOAL,
    };
    process.stdout.write(
      `BENCH slide-deck-200 first_open_ms=${result.firstOpenMs} later_opens=${later.length} open_p50_ms=${result.openP50Ms} open_p95_ms=${result.openP95Ms} print_layout_ms=${result.printLayoutMs}\n`,
    );
    return result;
  } finally {
    await app.close();
  }
}
