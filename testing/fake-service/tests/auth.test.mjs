import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startService } from './helpers.mjs';

const json = (body) => ({
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify(body),
});

describe('auth', () => {
  let t;
  before(async () => {
    t = await startService();
  });
  after(() => t.close());
  beforeEach(() => t.control('reset', {}));

  it('signs in, reads the user and refreshes exactly once per refresh token', async () => {
    const login = await t.api('/auth/login', json({ email: 'ADA@example.test', password: 'correct-horse' }));
    assert.equal(login.status, 200);
    const { tokens, user } = await login.json();
    assert.equal(user.email, 'ada@example.test');
    assert.equal(tokens.token_type, 'bearer');

    const me = await t.api('/auth/me', { headers: { Authorization: `Bearer ${tokens.access_token}` } });
    assert.equal((await me.json()).id, user.id);

    const first = await t.api('/auth/refresh', json({ refresh_token: tokens.refresh_token }));
    assert.equal(first.status, 200);
    const reused = await t.api('/auth/refresh', json({ refresh_token: tokens.refresh_token }));
    assert.equal(reused.status, 401);
  });

  it('refuses wrong passwords and unknown tokens with the service error body', async () => {
    const res = await t.api('/auth/login', json({ email: 'ada@example.test', password: 'nope' }));
    assert.equal(res.status, 401);
    assert.deepEqual(await res.json(), {
      error: { code: 'invalid_credentials', message: 'Invalid email or password' },
      detail: null,
    });
    const me = await t.api('/auth/me', { headers: { Authorization: 'Bearer forged' } });
    assert.equal(me.status, 401);
  });

  it('registers with a one-time invite key and honours registration being off', async () => {
    const body = { email: 'New@Example.test', password: 'long-enough', invite_key: 'WELC0001' };
    const created = await t.api('/auth/register', json(body));
    assert.equal(created.status, 201);
    const { user } = await created.json();
    assert.equal(user.email, 'new@example.test');
    assert.equal(user.full_name, null);

    const again = await t.api('/auth/register', json({ ...body, email: 'other@example.test' }));
    assert.equal(again.status, 400, 'an invite key is used once');

    await t.control('reset', { registrationEnabled: false });
    const closed = await t.api('/auth/register', json(body));
    assert.equal(closed.status, 403);
    const config = await (await t.api('/auth/config')).json();
    assert.equal(config.registration_enabled, false);
  });

  it('logs out by revoking the refresh token', async () => {
    const { tokens } = await (
      await t.api('/auth/login', json({ email: 'ada@example.test', password: 'correct-horse' }))
    ).json();
    assert.equal((await t.api('/auth/logout', json({ refresh_token: tokens.refresh_token }))).status, 204);
    assert.equal((await t.api('/auth/refresh', json({ refresh_token: tokens.refresh_token }))).status, 401);
  });
});
