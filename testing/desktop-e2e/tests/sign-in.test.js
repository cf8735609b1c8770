// Sign-in through the real program's bridge against the fake service: address, health,
// sign-in, the refresh token in the Secret Service, refresh and sign-out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop, startService, invoke } from '../harness.js';

test('sign-in commands through the bridge', { timeout: 120_000 }, async () => {
  const service = await startService();
  const { driver, stop } = await startDesktop();
  try {
    await driver.wait(async () => (await driver.getTitle()) === 'Murtavine', 20_000);
    assert.deepEqual(await invoke(driver, 'murtavine_set_base_url', { baseUrl: ` ${service.origin}/ ` }), {
      ok: true,
      value: null,
    });
    const health = await invoke(driver, 'murtavine_health', {});
    assert.equal(health.ok, true);
    assert.equal(health.value.baseUrl, `${service.origin}/v1`);
    assert.equal(health.value.ok, true);

    const wrong = await invoke(driver, 'murtavine_auth_login', { email: 'ada@example.test', password: 'nope' });
    assert.equal(wrong.ok, false);
    assert.equal(wrong.error.code, 'unauthorized');
    assert.equal(wrong.error.status, 401);

    const login = await invoke(driver, 'murtavine_auth_login', { email: 'ada@example.test', password: 'correct-horse' });
    assert.equal(login.ok, true, JSON.stringify(login));
    assert.equal(login.value.user.email, 'ada@example.test');
    const refreshToken = login.value.tokens.refresh_token;

    assert.deepEqual(await invoke(driver, 'murtavine_auth_store_refresh_token', { refreshToken }), { ok: true, value: null });
    assert.deepEqual(await invoke(driver, 'murtavine_auth_read_refresh_token', {}), { ok: true, value: refreshToken });

    const refreshed = await invoke(driver, 'murtavine_auth_refresh', { refreshToken });
    assert.equal(refreshed.ok, true, JSON.stringify(refreshed));
    const logout = await invoke(driver, 'murtavine_auth_logout', { refreshToken: refreshed.value.tokens.refresh_token });
    assert.deepEqual(logout, { ok: true, value: null });

    assert.deepEqual(await invoke(driver, 'murtavine_auth_clear_refresh_token', {}), { ok: true, value: null });
    assert.deepEqual(await invoke(driver, 'murtavine_auth_read_refresh_token', {}), { ok: true, value: null });

    const refused = await invoke(driver, 'murtavine_auth_login', { email: 'ada@example.test' });
    assert.equal(refused.ok, false);
    assert.equal(
      refused.error,
      'invalid args `password` for command `murtavine_auth_login`: command murtavine_auth_login missing required key password',
    );
  } finally {
    await stop();
    service.stop();
  }
});
