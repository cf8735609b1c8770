import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startService } from './helpers.mjs';

const USER_KEYS = [
  'id',
  'email',
  'full_name',
  'role',
  'is_active',
  'joined_at',
  'last_active_at',
  'invited_by',
  'can_manage',
];
const INVITE_KEYS = [
  'id',
  'invite_key',
  'invited_email',
  'created_by',
  'created_at',
  'expires_at',
  'revoked_at',
  'used_at',
  'used_by',
  'status',
];
const SETUP_KEYS = [
  'configured',
  'provider',
  'sender_name',
  'from_address',
  'status',
  'last_validated_at',
  'last_validation_error',
  'has_api_key',
  'updated_at',
];

describe('administration', () => {
  let t;
  let ada;
  let max;
  before(async () => {
    t = await startService();
  });
  after(() => t.close());

  const signIn = (email, password) => t.signIn(email, password);
  const call = async (token, method, path, body) => {
    const res = await t.api(path, {
      method,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    return { status: res.status, body: text === '' ? undefined : JSON.parse(text) };
  };

  beforeEach(async () => {
    await t.control('reset', {});
    ada = await signIn('ada@example.test', 'correct-horse');
    max = await signIn('max@example.test', 'battery-staple');
  });

  it('refuses members with 403 on every administration path', async () => {
    for (const [method, path] of [
      ['GET', '/admin/users'],
      ['GET', '/admin/invites'],
      ['POST', '/admin/invites'],
      ['GET', '/admin/email-setup'],
      ['POST', '/admin/email-setup/verify'],
    ]) {
      const res = await call(max, method, path, method === 'POST' ? { email: 'x@example.test' } : undefined);
      assert.equal(res.status, 403, `${method} ${path}`);
      assert.equal(res.body.error.code, 'forbidden');
    }
    assert.equal((await call('forged', 'GET', '/admin/users')).status, 401);
  });

  it('lists users with the record fields in order; the caller cannot manage their own row', async () => {
    const { status, body } = await call(ada, 'GET', '/admin/users');
    assert.equal(status, 200);
    for (const user of body) assert.deepEqual(Object.keys(user), USER_KEYS);
    const own = body.find((u) => u.email === 'ada@example.test');
    const other = body.find((u) => u.email === 'max@example.test');
    assert.equal(own.can_manage, false);
    assert.equal(other.can_manage, true);
    assert.equal(other.full_name, null);
    assert.equal(other.invited_by, null);
  });

  it('changes roles, deactivates, and deletes only inactive users', async () => {
    const maxId = (await call(ada, 'GET', '/admin/users')).body.find((u) => u.email === 'max@example.test').id;
    const role = await call(ada, 'PATCH', `/admin/users/${maxId}/role`, { role: 'admin' });
    assert.equal(role.body.role, 'admin');
    assert.equal((await call(ada, 'PATCH', `/admin/users/${maxId}/role`, { role: 'owner' })).status, 422);

    const refused = await call(ada, 'DELETE', `/admin/users/${maxId}`);
    assert.equal(refused.status, 409, 'an active user is not deleted');
    const deactivated = await call(ada, 'POST', `/admin/users/${maxId}/deactivate`);
    assert.equal(deactivated.body.is_active, false);
    const login = await t.api('/auth/login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: 'max@example.test', password: 'battery-staple' }),
    });
    assert.equal(login.status, 401, 'a deactivated user cannot sign in');

    const deleted = await call(ada, 'DELETE', `/admin/users/${maxId}`);
    assert.equal(deleted.status, 204);
    const users = (await call(ada, 'GET', '/admin/users')).body;
    assert.equal(users.some((u) => u.id === maxId), false);
    assert.equal((await call(ada, 'DELETE', `/admin/users/${maxId}`)).status, 404);
  });

  it('records password resets for the control and refuses the own row', async () => {
    const users = (await call(ada, 'GET', '/admin/users')).body;
    const maxId = users.find((u) => u.email === 'max@example.test').id;
    const adaId = users.find((u) => u.email === 'ada@example.test').id;
    assert.equal((await call(ada, 'POST', `/admin/users/${maxId}/password-reset`)).status, 204);
    assert.equal((await call(ada, 'POST', `/admin/users/${adaId}/password-reset`)).status, 403);
    const resets = await t.control('admin/password-resets', undefined, 'GET');
    assert.deepEqual(
      resets.map((r) => [r.email, r.requested_by]),
      [['max@example.test', 'ada@example.test']],
    );
  });

  it('creates an invite whose key registers once, then shows it used; revokes only pending ones', async () => {
    const created = await call(ada, 'POST', '/admin/invites', { email: 'new@example.test' });
    assert.equal(created.status, 201);
    assert.deepEqual(Object.keys(created.body), INVITE_KEYS);
    assert.equal(created.body.status, 'pending');
    assert.match(created.body.invite_key, /^[A-Z0-9]{8}$/);

    const register = await t.api('/auth/register', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: 'new@example.test', password: 'long-enough', invite_key: created.body.invite_key }),
    });
    assert.equal(register.status, 201);
    const [used] = (await call(ada, 'GET', '/admin/invites')).body;
    assert.equal(used.status, 'accepted');
    assert.equal(used.used_by, 'new@example.test');
    assert.equal((await call(ada, 'POST', `/admin/invites/${used.id}/revoke`)).status, 409);
    const newcomer = (await call(ada, 'GET', '/admin/users')).body.find((u) => u.email === 'new@example.test');
    assert.equal(newcomer.invited_by, 'ada@example.test');

    const second = (await call(ada, 'POST', '/admin/invites', { email: 'late@example.test' })).body;
    const revoked = await call(ada, 'POST', `/admin/invites/${second.id}/revoke`);
    assert.equal(revoked.body.status, 'revoked');
    assert.notEqual(revoked.body.revoked_at, null);
    const late = await t.api('/auth/register', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: 'late@example.test', password: 'long-enough', invite_key: second.invite_key }),
    });
    assert.equal(late.status, 400, 'a revoked key no longer registers');
  });

  it('saves the e-mail setup without ever returning the key, and verifies it', async () => {
    const empty = (await call(ada, 'GET', '/admin/email-setup')).body;
    assert.deepEqual(Object.keys(empty), SETUP_KEYS);
    assert.equal(empty.configured, false);
    assert.equal(empty.has_api_key, false);
    assert.equal((await call(ada, 'POST', '/admin/email-setup/verify')).status, 400);

    const body = { provider: 'resend', sender_name: 'Team', from_address: 'team@example.test', api_key: 're_secret' };
    const saved = await call(ada, 'PUT', '/admin/email-setup', body);
    assert.equal(saved.status, 200);
    assert.equal(saved.body.configured, true);
    assert.equal(saved.body.has_api_key, true);
    assert.equal(JSON.stringify(saved.body).includes('re_secret'), false);

    // An empty key keeps the stored one.
    const kept = await call(ada, 'PUT', '/admin/email-setup', { ...body, api_key: '' });
    assert.equal(kept.body.has_api_key, true);
    assert.equal((await t.control('admin/email-setup', undefined, 'GET')).apiKeyLength, 're_secret'.length);

    const verified = (await call(ada, 'POST', '/admin/email-setup/verify')).body;
    assert.equal(verified.status, 'Verified');
    assert.notEqual(verified.last_validated_at, null);
    await t.control('admin/verify', { error: 'Domain not verified' });
    const failed = (await call(ada, 'POST', '/admin/email-setup/verify')).body;
    assert.equal(failed.last_validation_error, 'Domain not verified');
  });

  it('seeds many users and invites for benchmarks', async () => {
    const before = (await call(ada, 'GET', '/admin/users')).body.length;
    const seeded = await t.control('admin/seed', { users: 1000, invites: 300 });
    assert.deepEqual(seeded, { users: before + 1000, invites: 300 });
    const users = (await call(ada, 'GET', '/admin/users')).body;
    assert.equal(users.length, before + 1000);
    assert.ok(users.some((u) => !u.is_active));
    assert.equal((await call(ada, 'GET', '/admin/invites')).body.length, 300);
  });
});
