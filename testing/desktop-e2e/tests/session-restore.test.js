// Session restore across a restart of the real program: connect and sign in through the
// screens, close the program, start it again on the same folders; the refresh token comes
// back from the Secret Service and is spent once against the fake service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { By } from 'selenium-webdriver';
import {
  ACCOUNT,
  SCREENS,
  connectAndSignIn,
  forgetRefreshToken,
  invoke,
  privateFolders,
  shown,
  startDesktop,
  startService,
} from '../harness.js';

const EXIT_TIMEOUT_MS = 20_000;
// How long the log must stay free of a second refresh once the restored window shows.
const QUIET_MS = 2_000;

// The profile name may be drawn hidden (a narrow sidebar), so read its text, not its rendering.
async function signedInAs(driver, name) {
  const profile = await driver.findElement(By.css(`${SCREENS.signedIn} .profile-name`));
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
    await shown(driver, SCREENS.connect);
    // The Secret Service is shared with other test files: start from an empty entry.
    assert.deepEqual(await invoke(driver, 'murtavine_auth_clear_refresh_token', {}), { ok: true, value: null });

    await connectAndSignIn(driver, service.origin, {
      afterConnect: async () => {
        const address = await driver.findElement(By.css(`${SCREENS.signIn} .auth-start-address`)).getText();
        assert.equal(address, service.origin);
      },
    });
    await signedInAs(driver, ACCOUNT.name);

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
    await shown(driver, SCREENS.signedIn);
    await signedInAs(driver, ACCOUNT.name);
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
    await forgetRefreshToken(second.driver);
    await second.stop();
    service.stop();
  }
});
