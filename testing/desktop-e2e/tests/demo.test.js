// `scripts/run --demo` as a new user meets it: the program it starts shows the connect screen,
// the printed address and sign-in get in, a demo conversation draws its diagram, a new question
// streams its scripted answer to the end, and closing the window leaves nothing running.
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
import { SCREEN_TIMEOUT_MS, SCREENS, programPath, screenshot, shown, startDesktop, submit, typeInto } from '../harness.js';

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
  driver.wait(() => driver.executeScript(script, arg), SCREEN_TIMEOUT_MS, what);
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
const count = (driver, css) => driver.executeScript('return document.querySelectorAll(arguments[0]).length', css);
const lastText = (driver, css) =>
  driver.executeScript('const all = document.querySelectorAll(arguments[0]); return all[all.length - 1]?.innerText ?? ""', css);

test('scripts/run --demo: printed sign-in, demo chats and files, a streamed answer, nothing left after', { timeout: 240_000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'murtavine-demo-e2e-'));
  const outFile = join(dir, 'run.out');
  // Every process the launcher starts inherits this, so leftovers can be found by it.
  const marker = `MURTAVINE_DEMO_E2E=${randomUUID()}`;
  const launcher = join(dir, 'run-demo');
  writeFileSync(
    launcher,
    `#!/bin/sh\nexport ${marker} MURTAVINE_PROGRAM="${programPath()}"\nexec "${RUN}" --demo --no-build "$@" >"${outFile}" 2>&1\n`,
  );
  chmodSync(launcher, 0o755);

  const { driver, exitStatus, stop } = await startDesktop({ binary: launcher });
  let signIn;
  try {
    signIn = await printedSignIn(outFile);
    assert.equal(signIn.text.match(/Password/g).length, 1, 'the sign-in is printed once');

    await shown(driver, SCREENS.connect);
    await typeInto(driver, '#murtavine-url', signIn.url);
    await submit(driver, SCREENS.connect);
    await shown(driver, SCREENS.signIn);
    await typeInto(driver, '#login-email', signIn.email);
    await typeInto(driver, '#login-password', signIn.password);
    await submit(driver, SCREENS.signIn);
    await shown(driver, SCREENS.signedIn);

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
