// The real window's size modes: compact on the connect and sign-in screens, the saved workspace
// geometry again once signed in. Sizes are compared in logical pixels of the inner area.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  COMPACT_SIZE as COMPACT,
  SCREENS,
  connectAndSignIn,
  forgetRefreshToken,
  invoke,
  privateFolders,
  shown,
  startDesktop,
  startService,
} from '../harness.js';

const IDENTIFIER = 'com.murtavine.murtavine-app';
const SIZE_TIMEOUT_MS = 20_000;

const COMPACT_MIN = { width: 560, height: 620 };
const WORKSPACE_MIN = { width: 900, height: 640 };
const WORKSPACE_DEFAULT = { width: 1100, height: 760 };
// A geometry no mode would pick by itself, so seeing it again proves it was restored.
const SAVED = { x: 120, y: 90, width: 1234, height: 801 };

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

const signIn = (driver, origin) =>
  connectAndSignIn(driver, origin, { afterConnect: () => waitForSize(driver, COMPACT, 'sign-in screen') });

test('compact on the sign-in screens, the saved workspace geometry once signed in', { timeout: 180_000 }, async () => {
  const service = await startService();
  const folders = privateFolders();
  const file = stateFile(folders);
  mkdirSync(join(folders.XDG_CONFIG_HOME, IDENTIFIER));
  writeFileSync(file, JSON.stringify({ ...SAVED, maximized: false }));

  const desktop = await startDesktop({ env: folders });
  try {
    const { driver } = desktop;
    await shown(driver, SCREENS.connect);
    const { scaleFactor } = await waitForSize(driver, COMPACT, 'connect screen');
    assert.equal(scaleFactor, 1, 'the seeded geometry assumes a scale factor of 1 (Xvfb)');
    // Entering compact saved the workspace geometry first, and compact sizes never overwrite it.
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    assert.deepEqual([saved.width, saved.height], [SAVED.width, SAVED.height]);
    await assertMinimum(driver, COMPACT_MIN, 'compact');

    await signIn(driver, service.origin);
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
    await shown(driver, SCREENS.connect);
    await waitForSize(driver, COMPACT, 'connect screen');
    await signIn(driver, service.origin);
    await waitForSize(driver, WORKSPACE_DEFAULT, 'signed-in window');
  } finally {
    await forgetRefreshToken(desktop.driver);
    await desktop.stop();
    service.stop();
  }
});
