// The Apps tab with 500 MCP servers and 50 managed apps: the time from the list's answer to
// its 500 cards painted, and keystroke-to-paint in the form's Name field and click-to-paint
// of a server's switch. Run by bench/run.mjs (`npm run bench -- mcp-list`); the numbers are
// for reading. Served with React's production build, as the program ships it.
import type { Page } from 'playwright-core';
import { ACCOUNT, control, percentile, signIn, startProductionDevServer } from './support.mjs';

const SERVERS = 500;
const APPS = 50;
const OPENINGS = 10;
const KEYSTROKES = 60;
const SWITCHES = 40;
const CONTROL = { timeoutMs: 5_000 };

interface Service {
  url: string;
}

const round = (n: number) => Math.round(n * 10) / 10;

export async function mcpList({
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

function seedBody() {
  const servers = Array.from({ length: SERVERS }, (_, i) =>
    i % 3 === 0
      ? { label: `Local tool ${i}`, transport: 'stdio', command: `tool-${i} serve`, env: { TOKEN: 'x' } }
      : {
          label: `Remote server ${i}`,
          transport: i % 3 === 1 ? 'streamable_http' : 'sse',
          url: `https://mcp-${i}.example.test/mcp`,
          headers: { Authorization: 'Bearer x' },
          auth_required: i % 10 === 2,
        },
  );
  const extraApps = Array.from({ length: APPS - 5 }, (_, i) => ({
    app_key: `extra_${i}`,
    label: `Extra app ${i}`,
  }));
  return { email: ACCOUNT.email, servers, extraApps };
}

// Installed before the page loads: notes when each MCP list answer arrives, and the
// time from each keydown or click to the paint that follows it.
function probeScript() {
  const probe = { listAnswers: [] as number[], inputs: [] as number[] };
  (window as unknown as { mcpProbe: typeof probe }).mcpProbe = probe;
  const nativeFetch = window.fetch.bind(window);
  window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const response = await nativeFetch(input, init);
    const url = String(input instanceof Request ? input.url : input);
    if (/\/integrations\/mcp(\?|$)/.test(url) && (init?.method ?? 'GET') === 'GET') {
      probe.listAnswers.push(performance.now());
    }
    return response;
  };
  const afterPaint = (start: number) =>
    requestAnimationFrame(() => setTimeout(() => probe.inputs.push(performance.now() - start), 0));
  // From the moment the page handles the input: the queue before it is the browser's.
  for (const type of ['keydown', 'click']) {
    window.addEventListener(type, () => afterPaint(performance.now()), true);
  }
}

async function measure(page: Page, service: Service, pageUrl: string) {
  await control(service.url, 'mcp', seedBody(), CONTROL);
  await page.addInitScript(probeScript);
  await page.setViewportSize({ width: 1280, height: 900 });
  await signIn(page, pageUrl, service.url);

  const dialog = page.getByRole('dialog', { name: 'Settings' });
  const listTimes: number[] = [];
  for (let i = 0; i < OPENINGS; i += 1) {
    await page.locator('.profile-trigger').click();
    await page.getByRole('menuitem', { name: 'Settings' }).click();
    await dialog.waitFor();
    // The answers wait until the MCP section shows, so the list paints on arrival.
    await control(service.url, 'delay', { ms: 400, count: 2 }, CONTROL);
    await dialog.getByRole('tab', { name: /^Apps/ }).click();
    await dialog.getByRole('tab', { name: 'MCP', exact: true }).click();
    const painted = await page.evaluate(
      (count) =>
        new Promise<number>((resolve) => {
          const check = () => {
            if (document.querySelectorAll('.mcp-server-card').length >= count) {
              setTimeout(() => resolve(performance.now()), 0);
            } else {
              requestAnimationFrame(check);
            }
          };
          requestAnimationFrame(check);
        }),
      SERVERS,
    );
    const answered = await page.evaluate(
      () => (window as unknown as { mcpProbe: { listAnswers: number[] } }).mcpProbe.listAnswers.at(-1) ?? NaN,
    );
    listTimes.push(painted - answered);
    await page.getByRole('button', { name: 'Close settings' }).click();
    await dialog.waitFor({ state: 'detached' });
  }

  // Switches on the loaded list: the optimistic flip is what the click paints.
  await page.locator('.profile-trigger').click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  await dialog.getByRole('tab', { name: /^Apps/ }).click();
  await dialog.getByRole('tab', { name: 'MCP', exact: true }).click();
  await page
    .locator('.mcp-server-card')
    .nth(SERVERS - 1)
    .waitFor();
  const inputs = () =>
    page.evaluate(() => (window as unknown as { mcpProbe: { inputs: number[] } }).mcpProbe.inputs.splice(0));
  const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  await inputs();
  // The first cards, already on screen, so no scroll is drawn with the click; each waits
  // for its answer before the next click on it.
  for (let i = 0; i < SWITCHES; i += 1) {
    await page
      .locator('.mcp-server-card .slide-toggle')
      .nth(i % 4)
      .click({ noWaitAfter: true });
    await settle();
    await page.waitForFunction((n) => {
      const button = document.querySelectorAll<HTMLButtonElement>('.mcp-server-card .slide-toggle')[n];
      return button !== undefined && !button.disabled;
    }, i % 4);
  }
  const switchTimes = await inputs();

  await dialog.getByRole('tab', { name: 'Apps', exact: true }).click();
  await dialog.getByRole('button', { name: '+ Add MCP' }).click();
  const name = dialog.getByLabel('Name');
  await name.focus();
  await inputs();
  for (let i = 0; i < KEYSTROKES; i += 1) {
    await page.keyboard.press(String.fromCharCode(97 + (i % 26)));
    await settle();
  }
  const keyTimes = await inputs();

  return {
    servers: SERVERS,
    apps: APPS,
    listAnswerToPaintP50Ms: round(percentile(listTimes, 50)),
    listAnswerToPaintMaxMs: round(Math.max(...listTimes)),
    nameKeystrokeToPaintP95Ms: round(percentile(keyTimes, 95)),
    switchClickToPaintP95Ms: round(percentile(switchTimes, 95)),
    samples: { openings: listTimes.length, keystrokes: keyTimes.length, switches: switchTimes.length },
    goal: { listAnswerToPaintMs: 300, nameKeystrokeToPaintP95Ms: 16, switchClickToPaintP95Ms: 16 },
  };
}
