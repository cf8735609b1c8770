// Live HTML pages in the real program's window: a page in the sandboxed frame reaches neither the
// bridge nor the window's storage (in the file browser and as a pinned application), a live edit is
// saved through the program's own command, and popups from the frame open no window: a web
// link goes to the system's browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { By } from 'selenium-webdriver';
import {
  SCREEN_TIMEOUT_MS,
  SCREENS,
  connectAndSignIn,
  forgetRefreshToken,
  privateFolders,
  screenshot,
  shown,
  startDesktop,
  startService,
} from '../harness.js';

const PAGES = fileURLToPath(new URL('../../../web/e2e/fixtures/live/', import.meta.url));
const page = (name) => readFileSync(join(PAGES, name), 'utf8');
const FRAME = 'iframe.document-reader-html-frame';
const SANDBOX = 'allow-forms allow-popups allow-popups-to-escape-sandbox allow-scripts';
// Every way the probe page tries; none may reach anything.
const REFUSED = ['parent ipc event', 'parent bridge', 'top bridge', 'parent storage'];
const NOTHING = ['own bridge', 'message handler', 'own storage'];

const POPUP_PAGE = `<!doctype html><html><body>
<main data-sync-root><button id="open" onclick="window.open('https://popup.example.test/from-frame', '_blank')">Open</button>
<a id="link" href="https://popup.example.test/link" target="_blank">Link</a></main>
</body></html>`;

async function waitUntil(check, what, timeoutMs = SCREEN_TIMEOUT_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const button = (driver, scope, name) =>
  waitUntil(
    async () =>
      (
        await driver.findElements(By.xpath(`//*[@aria-label="${scope}"]//button[normalize-space()="${name}"]`))
      )[0] ?? null,
    `no button ${name}`,
  );

/** Clicks a button of the scope, looking it up again when the list redrew under it. */
const click = (driver, scope, name) =>
  waitUntil(async () => {
    try {
      await (await button(driver, scope, name)).click();
      return true;
    } catch (error) {
      if (error.name === 'StaleElementReferenceError') return false;
      throw error;
    }
  }, `a click on ${name}`);

async function openRaw(driver, name) {
  await driver.executeScript("window.location.hash = '#/files';");
  await shown(driver, 'section[aria-label="File areas"]');
  if ((await driver.findElements(By.xpath(`//*[@aria-label="File areas"]//button[normalize-space()="${name}"]`))).length === 0) {
    await click(driver, 'File areas', 'Private');
    await click(driver, 'File areas', 'raw');
  }
  await click(driver, 'File areas', name);
  return waitUntil(async () => {
    const frame = (await driver.findElements(By.css(FRAME)))[0];
    if (!frame) return null;
    const title = await frame.getAttribute('title');
    return title.endsWith(name) ? frame : null;
  }, `the frame of ${name}`);
}

/** The saves of one path that the fake received, with their JSON bodies. */
async function savesOf(service, path) {
  const log = await service.control('requests?method=PUT');
  return log.filter((r) => r.path === `/knowledge/documents/${path}/update`).map((r) => ({ ...r, json: JSON.parse(r.body) }));
}

function assertProbeRefused(content) {
  for (const route of REFUSED) assert.match(content, new RegExp(`<li>${route}: refused \\w+</li>`), route);
  for (const route of NOTHING) assert.match(content, new RegExp(`<li>${route}: nothing</li>`), route);
}

/** A launcher that records the URLs it is asked to open, first on PATH. */
function scriptedOpener() {
  const dir = mkdtempSync(join(tmpdir(), 'murtavine-opener-'));
  const log = join(dir, 'opened');
  for (const name of ['xdg-open', 'gio', 'wslview']) {
    const script = join(dir, name);
    writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\nexit 0\n`);
    chmodSync(script, 0o755);
  }
  return { dir, opened: () => (existsSync(log) ? readFileSync(log, 'utf8') : '') };
}

test('live pages: the sandbox holds, edits save through the program, popups leave it', { timeout: 240_000 }, async () => {
  const service = await startService();
  const opener = scriptedOpener();
  const { driver, stop } = await startDesktop({
    env: { ...privateFolders(), PATH: `${opener.dir}:${process.env.PATH}` },
  });
  try {
    const sink = `${service.origin}/__control/live/probe`;
    await service.control('knowledge/seed', {
      documents: [
        { path: '~/raw/probe.html', content: page('bridge-probe.html').replace('__PROBE_SINK__', sink), metadata: { live_sync: true } },
        { path: '~/raw/form.html', title: 'form.html', content: page('form.html'), metadata: { live_sync: true } },
        { path: '~/raw/popup.html', content: POPUP_PAGE, metadata: { live_sync: true } },
      ],
    });
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);

    // The probe in the file browser: its findings are saved through the program's command.
    const probeFrame = await openRaw(driver, 'probe.html');
    assert.equal(await probeFrame.getAttribute('sandbox'), SANDBOX);
    const [probeSave] = await waitUntil(async () => {
      const saves = await savesOf(service, '~/raw/probe.html');
      return saves.length > 0 ? saves : null;
    }, 'the probe findings saved');
    assertProbeRefused(probeSave.json.content);
    // Sent by the program, not by the page: the native client carries no Origin.
    assert.equal(probeSave.origin, null);

    // A live edit typed into the frame, saved on leaving the field.
    const formFrame = await openRaw(driver, 'form.html');
    await driver.switchTo().frame(formFrame);
    const name = await shown(driver, '#name');
    await name.click();
    await driver.actions().sendKeys('desktop').perform();
    await driver.actions().sendKeys('\uE004').perform();
    await driver.switchTo().defaultContent();
    const [formSave] = await waitUntil(async () => {
      const saves = await savesOf(service, '~/raw/form.html');
      return saves.length > 0 ? saves : null;
    }, 'the live edit saved');
    assert.match(formSave.json.content, /<input id="name"[^>]* value="desktop">/);
    assert.equal(typeof formSave.json.origin, 'string');
    await waitUntil(
      async () => (await driver.findElements(By.xpath('//*[contains(@class,"live-html-status") and normalize-space()="Saved just now"]'))).length > 0,
      'the saved status',
    );
    await screenshot(driver, 'desktop-live-html-toolbar.png');

    // A popup from the frame goes to the system's browser; the program opens no window of its own.
    const handles = await driver.getAllWindowHandles();
    const popupFrame = await openRaw(driver, 'popup.html');
    await driver.switchTo().frame(popupFrame);
    await (await shown(driver, '#open')).click();
    await (await shown(driver, '#link')).click();
    await driver.switchTo().defaultContent();
    await waitUntil(() => opener.opened().includes('https://popup.example.test/link'), 'the system browser');
    // The script's window.open, clicked first, opened nothing here either.
    assert.deepEqual(await driver.getAllWindowHandles(), handles);
    assert.equal(opener.opened(), 'https://popup.example.test/link\n');

    // The probe as a pinned application's own view.
    const session = await service.control('session', { email: 'ada@example.test' });
    await fetch(`${service.origin}/v1/pinned-applications/by-target`, {
      method: 'PUT',
      headers: { Authorization: `Bearer ${session.tokens.access_token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ path: '~/raw/probe.html', title: 'Probe app', icon: 'search', position: 0 }),
    });
    await driver.executeScript("window.location.hash = '#/chat';");
    await driver.navigate().refresh();
    await shown(driver, SCREENS.signedIn);
    const before = (await savesOf(service, '~/raw/probe.html')).length;
    await (await waitUntil(
      async () => (await driver.findElements(By.css('button[aria-label="Open Probe app"]')))[0] ?? null,
      'the pinned application on the rail',
    )).click();
    await shown(driver, `section.sidebar-application-view ${FRAME}`);
    const pinnedSaves = await waitUntil(async () => {
      const saves = await savesOf(service, '~/raw/probe.html');
      return saves.length > before ? saves : null;
    }, 'the pinned probe findings saved');
    const pinnedContent = pinnedSaves.at(-1).json.content;
    assertProbeRefused(pinnedContent);
    // The pinned view's own run added a second set of findings to the first.
    assert.equal(pinnedContent.match(/<li>parent ipc event: refused \w+<\/li>/g)?.length, 2);
    await screenshot(driver, 'desktop-pinned-application.png');

    assert.deepEqual(await service.control('live/probe'), []);
  } catch (error) {
    await screenshot(driver, 'desktop-live-html-failure.png').catch(() => {});
    throw error;
  } finally {
    await forgetRefreshToken(driver);
    await stop();
    service.stop();
    rmSync(opener.dir, { recursive: true, force: true });
  }
});
