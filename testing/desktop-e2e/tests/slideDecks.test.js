// Slide decks in the real program's window: a slide's own event handler runs only inside the
// deck's sandboxed frame, "Print page" writes a self-contained print file that opens exactly
// one print dialog, and the reader's full screen presents the deck until Escape.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';
import { By, Key } from 'selenium-webdriver';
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

const run = promisify(execFile);
const XDOTOOL_TIMEOUT_MS = 20_000;
// Long enough for a second dialog, had the page printed by itself as well, to show.
const SECOND_DIALOG_GRACE_MS = 2_000;
const FRAME = '.slide-doc-view iframe.document-reader-html-frame';
const SANDBOX = 'allow-forms allow-popups allow-popups-to-escape-sandbox allow-scripts';
const PROBE = fileURLToPath(new URL('../../../web/e2e/fixtures/live/bridge-probe.html', import.meta.url));
const REFUSED = ['parent ipc event', 'parent bridge', 'top bridge', 'parent storage'];
const NOTHING = ['own bridge', 'message handler', 'own storage'];

async function waitUntil(check, what, timeoutMs = SCREEN_TIMEOUT_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const click = (driver, scope, name) =>
  waitUntil(async () => {
    const found = await driver.findElements(
      By.xpath(`//*[@aria-label="${scope}"]//button[normalize-space()="${name}" or @aria-label="${name}"]`),
    );
    if (!found[0]) return false;
    try {
      await found[0].click();
      return true;
    } catch (error) {
      if (error.name === 'StaleElementReferenceError') return false;
      throw error;
    }
  }, `a click on ${name}`);

/** Clicks, in the page, the first element of the selector holding the text: rows are drawn anew as lists change. */
const clickWhere = (driver, css, text, { unlessExpanded = false } = {}) =>
  waitUntil(
    () =>
      driver.executeScript(
        `const found = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1]) && !e.disabled);
         if (!found) return false;
         if (!arguments[2] || found.getAttribute('aria-expanded') !== 'true') found.click();
         return true;`,
        css,
        text,
        unlessExpanded,
      ),
    `a click on ${text}`,
  );

/** The bridge probe's script, run by a slide's image when it fails to load. */
function probeSlide(sink) {
  const script = /<script>([\s\S]*)<\/script>/.exec(readFileSync(PROBE, 'utf8'))[1];
  const onLoad = "window.addEventListener('load', () => setTimeout(probe, 0));";
  assert.ok(script.includes(onLoad));
  const now = script.replace(onLoad, 'setTimeout(probe, 0);').replace('__PROBE_SINK__', sink);
  const encoded = Buffer.from(now, 'utf8').toString('base64');
  return `<ul id="findings"></ul>\n\n<img src="missing.png" alt="" onerror="eval(atob('${encoded}'))">`;
}

function filesBelow(root) {
  if (!existsSync(root)) return [];
  return readdirSync(root).flatMap((name) => {
    const path = join(root, name);
    return statSync(path).isDirectory() ? filesBelow(path) : [path];
  });
}

async function printDialogs() {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Print$'], {
      timeout: XDOTOOL_TIMEOUT_MS,
    });
    return stdout.split('\n').filter((id) => id.trim() !== '');
  } catch {
    return []; // xdotool answers 1 when nothing matches
  }
}

async function openDeck(driver, name) {
  await driver.executeScript("window.location.hash = '#/files';");
  await shown(driver, 'section[aria-label="File areas"]');
  const listed = By.xpath(`//*[@aria-label="File areas"]//button[normalize-space()="${name}"]`);
  if ((await driver.findElements(listed)).length === 0) {
    await click(driver, 'File areas', 'Private');
    await click(driver, 'File areas', 'decks');
  }
  await click(driver, 'File areas', name);
  return waitUntil(async () => {
    const frame = (await driver.findElements(By.css(FRAME)))[0];
    return frame && (await frame.getAttribute('title')) === name ? frame : null;
  }, `the deck ${name}`);
}

test('decks: a slide stays in its sandbox, printing leaves the print to the window, presenting ends on Escape', { timeout: 240_000 }, async () => {
  const service = await startService();
  const folders = privateFolders();
  const { driver, stop } = await startDesktop({ env: folders });
  try {
    const sink = `${service.origin}/__control/live/probe`;
    await service.control('knowledge/seed', {
      decks: [
        { path: '~/decks/three.md', title: 'three.md', slides: 3 },
        { path: '~/decks/dark.md', title: 'dark.md', slides: 3, theme: 'dark' },
      ],
      documents: [
        { path: '~/decks/probe.md', title: 'probe.md', content: `---\ndeck: reveal\n---\n# Probe\n\n${probeSlide(sink)}\n` },
      ],
    });
    await service.control('chat/conversations', {
      conversations: [
        {
          title: 'Deck chat',
          messages: [
            { role: 'user', content: 'Where is the deck?' },
            { role: 'assistant', content: 'Here: [[~/decks/three.md]].' },
          ],
        },
      ],
    });
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);

    // The probe from a slide's onerror handler: it runs, and reaches nothing of the window.
    const probeFrame = await openDeck(driver, 'probe.md');
    assert.equal(await probeFrame.getAttribute('sandbox'), SANDBOX);
    await driver.switchTo().frame(probeFrame);
    const findings = await waitUntil(async () => {
      const items = await driver.findElements(By.css('#findings li'));
      return items.length === REFUSED.length + NOTHING.length ? Promise.all(items.map((i) => i.getText())) : null;
    }, 'the probe findings');
    await driver.switchTo().defaultContent();
    for (const route of REFUSED) assert.ok(findings.some((f) => new RegExp(`^${route}: refused \\w+$`).test(f)), route);
    for (const route of NOTHING) assert.ok(findings.includes(`${route}: nothing`), route);
    assert.deepEqual(await service.control('live/probe'), []);

    await openDeck(driver, 'dark.md');
    await screenshot(driver, 'desktop-slide-deck-dark.png');
    await openDeck(driver, 'three.md');
    await screenshot(driver, 'desktop-slide-deck.png');

    // "Print page": a print file with everything inline, and one dialog, the window's.
    assert.deepEqual(await printDialogs(), []);
    await click(driver, 'Document preview', 'Print page');
    const printFile = await waitUntil(
      () => filesBelow(folders.XDG_DATA_HOME).find((p) => /\/print\/three-md-\d+\.html$/.test(p)),
      'the print file',
    );
    const html = readFileSync(printFile, 'utf8');
    assert.doesNotMatch(html, /\/assets\//);
    assert.doesNotMatch(html, /<(?:script|link)[^>]+(?:src|href)=/);
    assert.match(html, /<html class="print-pdf">/);
    assert.match(html, /<title><\/title>/);
    assert.match(html, /## Slide 3/);
    const dialogs = await waitUntil(async () => {
      const found = await printDialogs();
      return found.length > 0 ? found : null;
    }, 'the print dialog');
    await sleep(SECOND_DIALOG_GRACE_MS);
    assert.equal((await printDialogs()).length, 1, `dialogs: ${dialogs}`);
    await run('xdotool', ['windowactivate', '--sync', dialogs[0]], { timeout: XDOTOOL_TIMEOUT_MS });
    await run('xdotool', ['key', '--clearmodifiers', 'Escape'], { timeout: XDOTOOL_TIMEOUT_MS });
    await waitUntil(async () => (await printDialogs()).length === 0, 'the print dialog to close');

    // The reader beside the chat, in full screen, presents the deck; Escape ends it.
    await driver.executeScript("window.location.hash = '#/';");
    await clickWhere(driver, '.conversation-group-button', 'Conversations', { unlessExpanded: true });
    await clickWhere(driver, '.conversation-item', 'Deck chat');
    await clickWhere(driver, '.message-list a, .message-list button', 'three.md');
    await click(driver, 'Document reader', 'Fullscreen');
    await click(driver, 'Slide deck controls', 'Present');
    const overlay = await shown(driver, 'body > .slide-present-overlay iframe.document-reader-html-frame');
    await waitUntil(
      () => driver.executeScript('return document.fullscreenElement && document.fullscreenElement.className'),
      'full screen',
    );
    await sleep(1_000); // lets the window settle in full screen for the screenshot only
    await screenshot(driver, 'desktop-slide-deck-presenting.png');
    await driver.switchTo().frame(overlay);
    await shown(driver, '.reveal.ready');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await driver.switchTo().defaultContent();
    await waitUntil(async () => (await driver.findElements(By.css('.slide-present-overlay'))).length === 0, 'the overlay to close');
    assert.equal(await driver.executeScript('return document.fullscreenElement'), null);
  } catch (error) {
    await screenshot(driver, 'desktop-slide-deck-failure.png');
    throw error;
  } finally {
    await forgetRefreshToken(driver);
    await stop();
    service.stop();
  }
});
