// `scripts/run --demo` as a new user meets it: the program it starts shows the connect screen,
// the printed address and sign-in get in, the example chats the banner names draw a diagram,
// open the e-mail composer and the slide deck, a new question streams its scripted answer to the
// end, GTK reports no failed assertion, and closing the window leaves nothing running. With
// MURTAVINE_DEMO_DIR a second run comes back signed in, in the window size of the first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { chmodSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { By, Key, until } from 'selenium-webdriver';
import {
  SCREEN_TIMEOUT_MS,
  SCREENS,
  invoke,
  programPath,
  screenshot,
  shown,
  startDesktop,
  submit,
  typeInto,
} from '../harness.js';
import { DEMO_TOUR } from '../../fake-service/src/demo/index.mjs';

const RUN = fileURLToPath(new URL('../../../scripts/run', import.meta.url));
const COMPOSER = 'textarea[aria-label="Ask Murtavine"]';
const STOP = 'button[aria-label="Stop generation"]';
const ANSWER = '.message-list article.message.assistant';
const EXIT_TIMEOUT_MS = 30_000;
// WebKit's helper processes end shortly after the program: how long they may take.
const LEFTOVER_TIMEOUT_MS = 15_000;

/** The address and sign-in the launcher printed, once they are all there. */
async function printedSignIn(outFile) {
  const deadline = Date.now() + SCREEN_TIMEOUT_MS;
  for (;;) {
    const text = existsSync(outFile) ? readFileSync(outFile, 'utf8') : '';
    const url = /Murtavine URL\s+(http:\/\/127\.0\.0\.1:\d+)\n/.exec(text)?.[1];
    const email = /Sign in\s+(\S+)\n/.exec(text)?.[1];
    const password = /Password\s+(\S+)\n/.exec(text)?.[1];
    if (url && email && password) return { url, email, password, text };
    if (Date.now() > deadline) throw new Error(`no sign-in printed:\n${text}`);
    await sleep(100);
  }
}

/** Processes (pid and command) whose environment carries the marker. */
function markedProcesses(marker) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(marker)) continue;
      found.push(`${pid} ${readFileSync(`/proc/${pid}/cmdline`, 'latin1').replaceAll('\0', ' ')}`);
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

const portIsFree = (port) =>
  new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });

// Clicks through the page: sidebar rows are drawn again as the lists load.
const clickInPage = (driver, script, arg, what) =>
  driver.wait(() => driver.executeScript(script, ...(Array.isArray(arg) ? arg : [arg])), SCREEN_TIMEOUT_MS, what);
const expandGroup = (driver, name) =>
  clickInPage(
    driver,
    `const b = [...document.querySelectorAll('.conversation-group-button')].find((e) => e.textContent === arguments[0] && !e.disabled);
     if (!b) return false; if (b.getAttribute('aria-expanded') !== 'true') b.click(); return true;`,
    name,
    `no group ${name}`,
  );
const openConversation = (driver, title) =>
  clickInPage(
    driver,
    `const b = [...document.querySelectorAll('.conversation-item')].find((e) => e.title === arguments[0] && !e.disabled);
     if (!b) return false; b.click(); return true;`,
    title,
    `no conversation ${title}`,
  );
const fileButton = (driver, name) =>
  driver.wait(
    async () =>
      (await driver.findElements(By.xpath(`//*[@aria-label="File areas"]//button[normalize-space()="${name}"]`)))[0] ??
      null,
    SCREEN_TIMEOUT_MS,
    `no file button ${name}`,
  );
/** A launcher that runs `scripts/run --demo` with the marker and the environment given, into outFile. */
function demoLauncher(dir, outFile, marker, env = {}) {
  const launcher = join(dir, 'run-demo');
  const exports = Object.entries({ MURTAVINE_PROGRAM: programPath(), ...env })
    .map(([name, value]) => `${name}="${value}"`)
    .join(' ');
  writeFileSync(launcher, `#!/bin/sh\nexport ${marker} ${exports}\nexec "${RUN}" --demo --no-build "$@" >"${outFile}" 2>&1\n`);
  chmodSync(launcher, 0o755);
  return launcher;
}

async function signInAsPrinted(driver, signIn) {
  await shown(driver, SCREENS.connect);
  await typeInto(driver, '#murtavine-url', signIn.url);
  await submit(driver, SCREENS.connect);
  await shown(driver, SCREENS.signIn);
  await typeInto(driver, '#login-email', signIn.email);
  await typeInto(driver, '#login-password', signIn.password);
  await submit(driver, SCREENS.signIn);
  await shown(driver, SCREENS.signedIn);
}

/** In the deck's frame: the slide box, and the widths of a line in the deck's font and in sans-serif. */
async function deckLook(driver) {
  const frame = await shown(driver, '.slide-doc-view iframe.document-reader-html-frame');
  const box = await frame.getRect();
  await driver.switchTo().frame(frame);
  try {
    await driver.wait(
      () => driver.executeScript("return !!document.querySelector('.reveal.ready')"),
      SCREEN_TIMEOUT_MS,
      'the deck did not start',
    );
    const widths = await driver.executeScript(`
      const family = getComputedStyle(document.querySelector('.reveal')).fontFamily;
      const context = document.createElement('canvas').getContext('2d');
      const width = (font) => { context.font = '32px ' + font; return context.measureText('Where we are, three weeks before').width; };
      return { deck: width(family), system: width('sans-serif') };`);
    return { ratio: box.width / box.height, ...widths };
  } finally {
    await driver.switchTo().defaultContent();
  }
}

const clickButtonNamed = (driver, scopeCss, name) =>
  clickInPage(
    driver,
    `const b = [...document.querySelectorAll(arguments[0] + ' button')].find((e) => (e.getAttribute('aria-label') ?? e.textContent.trim()) === arguments[1] || e.textContent.trim() === arguments[1]);
     if (!b || b.disabled) return false; b.click(); return true;`,
    [scopeCss, name],
    `no button ${name}`,
  );

const count = (driver, css) => driver.executeScript('return document.querySelectorAll(arguments[0]).length', css);
const lastText = (driver, css) =>
  driver.executeScript('const all = document.querySelectorAll(arguments[0]); return all[all.length - 1]?.innerText ?? ""', css);

test('scripts/run --demo: printed sign-in, demo chats and files, a streamed answer, nothing left after', { timeout: 240_000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'murtavine-demo-e2e-'));
  const outFile = join(dir, 'run.out');
  // Every process the launcher starts inherits this, so leftovers can be found by it.
  const marker = `MURTAVINE_DEMO_E2E=${randomUUID()}`;
  const launcher = demoLauncher(dir, outFile, marker);

  const { driver, exitStatus, stop } = await startDesktop({ binary: launcher });
  let signIn;
  try {
    signIn = await printedSignIn(outFile);
    assert.equal(signIn.text.match(/Password/g).length, 1, 'the sign-in is printed once');
    for (const { chat } of DEMO_TOUR) assert.ok(signIn.text.includes(`  ${chat}  `), `the banner names ${chat}`);

    await signInAsPrinted(driver, signIn);

    await expandGroup(driver, 'Product launch');
    await openConversation(driver, 'Launch plan overview');
    const diagram = await shown(driver, `${ANSWER} .mermaid-diagram svg`);
    assert.ok((await diagram.getRect()).height > 0);
    await shown(driver, `${ANSWER} table`);
    await shown(driver, `${ANSWER} .source-block`);
    await shown(driver, `${ANSWER} .edit-card`);
    await driver.executeScript("document.querySelector(arguments[0]).scrollIntoView({ block: 'start' })", ANSWER);
    await screenshot(driver, 'demo-conversation.png');

    const answersBefore = await count(driver, ANSWER);
    const box = await shown(driver, COMPOSER);
    await driver.wait(until.elementIsEnabled(box), SCREEN_TIMEOUT_MS);
    await box.sendKeys('How is the launch going?');
    await box.sendKeys(Key.ENTER);
    await shown(driver, STOP);
    // The searching row shows while the answer streams in.
    await driver.wait(
      async () => (await lastText(driver, ANSWER)).includes('Murtavine for: How is the launch going?'),
      SCREEN_TIMEOUT_MS,
      'no searching row',
    );
    await driver.wait(async () => (await count(driver, STOP)) === 0, SCREEN_TIMEOUT_MS, 'the answer did not finish');
    assert.equal(await count(driver, ANSWER), answersBefore + 1);
    const answer = await lastText(driver, ANSWER);
    assert.match(answer, /About “How is the launch going\?”/);
    assert.match(answer, /general release/, 'the whole answer streamed in');

    // The chat whose answer drafted an e-mail opens the composer with that draft.
    await openConversation(driver, 'Beta invitation e-mail');
    await clickButtonNamed(driver, `${ANSWER} .email-draft-notice`, 'Open composer');
    await shown(driver, 'aside[aria-label="Email composer"] button[aria-label="Send email to beta-testers@demo.test"]');
    await screenshot(driver, 'demo-email-composer.png');
    await clickButtonNamed(driver, 'aside[aria-label="Email composer"]', 'Close email composer');

    // The chat that cites the deck opens it beside the answer: a 16:9 slide in the face a browser
    // draws it in, the system's sans-serif.
    await openConversation(driver, 'Launch review deck');
    await clickInPage(
      driver,
      `const block = [...document.querySelectorAll(arguments[0])].find((b) => b.textContent.includes('launch-review.md'));
       if (!block) return false; if (!block.open) block.querySelector('summary').click();
       const card = block.querySelector('.source-card'); if (!card) return false; card.click(); return true;`,
      `${ANSWER} .source-block`,
      'no source card',
    );
    const look = await deckLook(driver);
    assert.ok(Math.abs(look.ratio - 16 / 9) < 0.02, `the deck's box is ${look.ratio.toFixed(3)} wide to 1 high`);
    assert.equal(look.deck, look.system, "the deck's text is not drawn in the system's sans-serif");
    await screenshot(driver, 'demo-deck.png');

    await driver.executeScript("window.location.hash = '#/files';");
    await (await fileButton(driver, 'Workspace')).click();
    await (await fileButton(driver, 'Launch')).click();
    for (const name of ['launch-plan.md', 'launch-status.html', 'launch-review.md', 'product-preview.png']) {
      await fileButton(driver, name);
    }
    await (await fileButton(driver, 'launch-plan.md')).click();
    await shown(driver, 'section[aria-label="Document preview"] table');
    await screenshot(driver, 'demo-files.png');

    await driver.close();
    assert.equal(await exitStatus(EXIT_TIMEOUT_MS), 0, readFileSync(outFile, 'utf8'));
    // A GTK call on a wrong or finished object prints an assertion; the session made none.
    assert.doesNotMatch(readFileSync(outFile, 'utf8'), /Gtk-CRITICAL|Gtk-WARNING|GLib-GObject-CRITICAL/);
  } catch (error) {
    await screenshot(driver, 'demo-failure.png').catch(() => {});
    throw error;
  } finally {
    await stop();
    rmSync(dir, { recursive: true, force: true });
  }

  // The launcher stopped its service, bus and keyring before it exited.
  const port = Number(new URL(signIn.url).port);
  assert.ok(await portIsFree(port), `port ${port} is still taken`);
  const deadline = Date.now() + LEFTOVER_TIMEOUT_MS;
  while (markedProcesses(marker).length > 0 && Date.now() < deadline) await sleep(200);
  assert.deepEqual(markedProcesses(marker), []);
});

test('MURTAVINE_DEMO_DIR: a second demo run there is signed in, in the window size the first one left', { timeout: 240_000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'murtavine-demo-kept-e2e-'));
  const kept = join(dir, 'kept');
  const marker = `MURTAVINE_DEMO_E2E=${randomUUID()}`;
  const SIZE = { width: 1234, height: 801 };
  const run = async (name, body) => {
    const outFile = join(dir, `${name}.out`);
    const { driver, exitStatus, stop } = await startDesktop({
      binary: demoLauncher(dir, outFile, marker, { MURTAVINE_DEMO_DIR: kept }),
    });
    try {
      const signIn = await printedSignIn(outFile);
      assert.match(signIn.text, /Kept in /);
      await body(driver, signIn);
      await driver.close();
      assert.equal(await exitStatus(EXIT_TIMEOUT_MS), 0, readFileSync(outFile, 'utf8'));
      return signIn;
    } catch (error) {
      await screenshot(driver, `demo-kept-${name}-failure.png`).catch(() => {});
      throw error;
    } finally {
      await stop();
    }
  };
  try {
    const first = await run('first', async (driver, signIn) => {
      await signInAsPrinted(driver, signIn);
      assert.equal((await invoke(driver, 'shell:window.setSize', SIZE)).ok, true);
      await driver.wait(
        async () => (await driver.executeScript('return window.innerWidth')) === SIZE.width,
        SCREEN_TIMEOUT_MS,
        'the window did not take its new size',
      );
    });
    const second = await run('second', async (driver) => {
      // Nothing typed: the stored address, refresh token and window state bring it all back.
      await shown(driver, SCREENS.signedIn);
      await driver.wait(
        async () => (await driver.executeScript('return [window.innerWidth, window.innerHeight]')).join() === `${SIZE.width},${SIZE.height}`,
        SCREEN_TIMEOUT_MS,
        'the window did not come back in its size',
      );
      await screenshot(driver, 'demo-kept-second-run.png');
    });
    assert.equal(second.url, first.url, 'the service came back on its port');
    assert.ok(existsSync(join(kept, 'data')), 'the folder is kept');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  const deadline = Date.now() + LEFTOVER_TIMEOUT_MS;
  while (markedProcesses(marker).length > 0 && Date.now() < deadline) await sleep(200);
  assert.deepEqual(markedProcesses(marker), []);
});
