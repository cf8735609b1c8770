// The real window's size modes: compact on the connect and sign-in screens, the saved workspace
// geometry again once signed in. Sizes are compared in logical pixels of the inner area.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import { startDesktop, invoke } from '../harness.js';

const SERVICE = fileURLToPath(new URL('../../fake-service/server.mjs', import.meta.url));
const IDENTIFIER = 'com.murtavine.murtavine-app';
const SCREEN_TIMEOUT_MS = 30_000;
const SIZE_TIMEOUT_MS = 20_000;

const COMPACT = { width: 620, height: 680 };
const COMPACT_MIN = { width: 560, height: 620 };
const WORKSPACE_MIN = { width: 900, height: 640 };
const WORKSPACE_DEFAULT = { width: 1100, height: 760 };
// A geometry no mode would pick by itself, so seeing it again proves it was restored.
const SAVED = { x: 120, y: 90, width: 1234, height: 801 };

const CONNECT = 'section[aria-label="Connect to Murtavine"]';
const SIGN_IN = 'section[aria-label="Sign in to Murtavine"]';
const SIGNED_IN = 'section[aria-label="Murtavine intelligence hub"]';

async function startService() {
  const child = spawn(process.execPath, [SERVICE, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const [line] = await Promise.race([
    once(child.stdout, 'data'),
    sleep(10_000).then(() => {
      throw new Error('fake service did not start');
    }),
  ]);
  const { port } = JSON.parse(String(line).split('\n')[0]);
  return { origin: `http://127.0.0.1:${port}`, stop: () => child.kill('SIGTERM') };
}

// Folders of this test alone (other test files leave geometry and page storage behind).
function privateFolders() {
  const root = mkdtempSync(join(tmpdir(), 'murtavine-modes-'));
  const env = {};
  for (const [name, sub] of [
    ['XDG_CONFIG_HOME', 'config'],
    ['XDG_DATA_HOME', 'data'],
    ['XDG_CACHE_HOME', 'cache'],
    ['XDG_STATE_HOME', 'state'],
  ]) {
    env[name] = join(root, sub);
    mkdirSync(env[name]);
  }
  return env;
}

const stateFile = (folders) => join(folders.XDG_CONFIG_HOME, IDENTIFIER, 'window-state.json');

// The window's inner size in logical pixels, as the shell measures it and as the page sees it.
async function measure(driver) {
  const inner = await invoke(driver, 'shell:window.innerSize');
  assert.equal(inner.ok, true, JSON.stringify(inner));
  const { width, height, scaleFactor } = inner.value;
  const viewport = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
  return {
    width: Math.round(width / scaleFactor),
    height: Math.round(height / scaleFactor),
    viewport: { width: viewport[0], height: viewport[1] },
    scaleFactor,
  };
}

async function waitForSize(driver, expected, what) {
  let last;
  try {
    await driver.wait(async () => {
      last = await measure(driver);
      return last.width === expected.width && last.height === expected.height;
    }, SIZE_TIMEOUT_MS);
  } catch {
    assert.fail(`${what}: expected ${expected.width} x ${expected.height}, window is ${JSON.stringify(last)}`);
  }
  assert.deepEqual(last.viewport, { width: expected.width, height: expected.height }, `${what}: page viewport`);
  return last;
}

// Asks for a size below any minimum; the window stops at the minimum it was given.
async function assertMinimum(driver, minimum, what) {
  assert.equal((await invoke(driver, 'shell:window.setSize', { width: 400, height: 400 })).ok, true);
  await waitForSize(driver, minimum, `${what} minimum`);
}

async function shown(driver, css) {
  return driver.wait(until.elementLocated(By.css(css)), SCREEN_TIMEOUT_MS, `no ${css}`);
}

async function typeInto(driver, css, text) {
  const field = await driver.wait(until.elementLocated(By.css(css)), SCREEN_TIMEOUT_MS);
  await driver.wait(until.elementIsEnabled(field), SCREEN_TIMEOUT_MS);
  await field.clear();
  await field.sendKeys(text);
  await driver.wait(async () => (await field.getAttribute('value')) === text, 5_000, `${css} did not take the text`);
}

async function submit(driver, screenCss) {
  const button = await driver.findElement(By.css(`${screenCss} button[type="submit"]`));
  await driver.wait(until.elementIsEnabled(button), SCREEN_TIMEOUT_MS);
  await button.click();
}

// The Secret Service is shared with other test files: leave no refresh token behind.
async function forgetRefreshToken(driver) {
  await invoke(driver, 'murtavine_auth_clear_refresh_token', {}).catch(() => {});
}

async function connectAndSignIn(driver, origin) {
  await typeInto(driver, '#murtavine-url', origin);
  await submit(driver, CONNECT);
  await shown(driver, SIGN_IN);
  await waitForSize(driver, COMPACT, 'sign-in screen');
  await typeInto(driver, '#login-email', 'ada@example.test');
  await typeInto(driver, '#login-password', 'correct-horse');
  await submit(driver, SIGN_IN);
  await shown(driver, SIGNED_IN);
}

test('compact on the sign-in screens, the saved workspace geometry once signed in', { timeout: 180_000 }, async () => {
  const service = await startService();
  const folders = privateFolders();
  const file = stateFile(folders);
  mkdirSync(join(folders.XDG_CONFIG_HOME, IDENTIFIER));
  writeFileSync(file, JSON.stringify({ ...SAVED, maximized: false }));

  const desktop = await startDesktop({ env: folders });
  try {
    const { driver } = desktop;
    await shown(driver, CONNECT);
    const { scaleFactor } = await waitForSize(driver, COMPACT, 'connect screen');
    assert.equal(scaleFactor, 1, 'the seeded geometry assumes a scale factor of 1 (Xvfb)');
    // Entering compact saved the workspace geometry first, and compact sizes never overwrite it.
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    assert.deepEqual([saved.width, saved.height], [SAVED.width, SAVED.height]);
    await assertMinimum(driver, COMPACT_MIN, 'compact');

    await connectAndSignIn(driver, service.origin);
    await waitForSize(driver, { width: SAVED.width, height: SAVED.height }, 'signed-in window');
    await assertMinimum(driver, WORKSPACE_MIN, 'workspace');
  } finally {
    await forgetRefreshToken(desktop.driver);
    await desktop.stop();
    service.stop();
  }
});

test('without saved geometry the signed-in window takes the workspace size', { timeout: 180_000 }, async () => {
  const service = await startService();
  const folders = privateFolders();

  const desktop = await startDesktop({ env: folders });
  try {
    const { driver } = desktop;
    await shown(driver, CONNECT);
    await waitForSize(driver, COMPACT, 'connect screen');
    await connectAndSignIn(driver, service.origin);
    await waitForSize(driver, WORKSPACE_DEFAULT, 'signed-in window');
  } finally {
    await forgetRefreshToken(desktop.driver);
    await desktop.stop();
    service.stop();
  }
});
