// Session restore across a restart of the real program: connect and sign in through the
// screens, close the program, start it again on the same folders; the refresh token comes
// back from the Secret Service and is spent once against the fake service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import { startDesktop, invoke } from '../harness.js';

const SERVICE = fileURLToPath(new URL('../../fake-service/server.mjs', import.meta.url));
const SCREEN_TIMEOUT_MS = 30_000;
const EXIT_TIMEOUT_MS = 20_000;
// How long the log must stay free of a second refresh once the restored window shows.
const QUIET_MS = 2_000;

const EMAIL = 'ada@example.test';
const PASSWORD = 'correct-horse';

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
  const origin = `http://127.0.0.1:${port}`;
  const requests = async (path, method) => {
    const query = new URLSearchParams({ path, method });
    const res = await fetch(`${origin}/__control/requests?${query}`, { signal: AbortSignal.timeout(5_000) });
    return res.json();
  };
  return { origin, requests, stop: () => child.kill('SIGTERM') };
}

// Folders of this test alone, so state left by other test files (window geometry, page storage)
// cannot leak in; the same folders are handed to both starts.
function privateFolders() {
  const root = mkdtempSync(join(tmpdir(), 'murtavine-session-'));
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

// The profile name may be drawn hidden (a narrow sidebar), so read its text, not its rendering.
async function signedInAs(driver, name) {
  const profile = await driver.findElement(By.css(`${SIGNED_IN} .profile-name`));
  await driver.wait(async () => (await profile.getAttribute('textContent')) === name, 5_000, `not signed in as ${name}`);
}

const storedSession = (driver) =>
  driver.executeScript('return window.localStorage.getItem("murtavine.auth.v1")');

test('a signed-in session is restored from the credential store after a restart', { timeout: 240_000 }, async () => {
  const service = await startService();
  const folders = privateFolders();
  let refreshTokenBefore;

  const first = await startDesktop({ env: folders });
  try {
    const { driver } = first;
    await shown(driver, CONNECT);
    // The Secret Service is shared with other test files: start from an empty entry.
    assert.deepEqual(await invoke(driver, 'murtavine_auth_clear_refresh_token', {}), { ok: true, value: null });

    await typeInto(driver, '#murtavine-url', service.origin);
    await submit(driver, CONNECT);
    await shown(driver, SIGN_IN);
    const address = await driver.findElement(By.css(`${SIGN_IN} .auth-start-address`)).getText();
    assert.equal(address, service.origin);

    await typeInto(driver, '#login-email', EMAIL);
    await typeInto(driver, '#login-password', PASSWORD);
    await submit(driver, SIGN_IN);
    await shown(driver, SIGNED_IN);
    await signedInAs(driver, 'Ada Admin');

    // On the desktop the refresh token lives in the credential store, never in page storage.
    const record = JSON.parse(await storedSession(driver));
    assert.deepEqual(Object.keys(record), ['access_token', 'expires_in', 'token_type']);
    const stored = await invoke(driver, 'murtavine_auth_read_refresh_token', {});
    assert.equal(stored.ok, true);
    assert.equal(typeof stored.value, 'string');
    refreshTokenBefore = stored.value;

    // Connecting with an empty store and signing in never refresh.
    assert.equal((await service.requests('/auth/refresh', 'POST')).length, 0);
    assert.equal((await service.requests('/auth/login', 'POST')).length, 1);
  } finally {
    await first.stop();
  }
  assert.equal(await first.exitStatus(EXIT_TIMEOUT_MS), 0);

  const second = await startDesktop({ env: folders });
  try {
    const { driver } = second;
    await shown(driver, SIGNED_IN);
    await signedInAs(driver, 'Ada Admin');
    await sleep(QUIET_MS);

    const refreshes = await service.requests('/auth/refresh', 'POST');
    assert.equal(refreshes.length, 1, JSON.stringify(refreshes.map((r) => r.time)));
    assert.ok(refreshes[0].time >= new Date(second.startedAt).toISOString(), 'the refresh came from the second start');
    assert.equal(JSON.parse(refreshes[0].body).refresh_token, refreshTokenBefore);
    assert.equal(refreshes[0].origin, null, 'the refresh is sent by the native side, not the page');

    // The single-use token was replaced by the one the refresh answered, again outside page storage.
    const stored = await invoke(driver, 'murtavine_auth_read_refresh_token', {});
    assert.equal(stored.ok, true);
    assert.equal(typeof stored.value, 'string');
    assert.notEqual(stored.value, refreshTokenBefore);
    assert.deepEqual(Object.keys(JSON.parse(await storedSession(driver))), ['access_token', 'expires_in', 'token_type']);
    assert.equal((await service.requests('/auth/login', 'POST')).length, 1, 'no second sign-in');

  } finally {
    // The Secret Service is shared with other test files: leave no refresh token behind.
    await invoke(second.driver, 'murtavine_auth_clear_refresh_token', {}).catch(() => {});
    await second.stop();
    service.stop();
  }
});
