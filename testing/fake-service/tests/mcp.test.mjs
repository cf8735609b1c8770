import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startService } from './helpers.mjs';

const RECORD_KEYS = [
  'id', 'app_key', 'label', 'transport', 'url', 'command', 'args', 'cwd', 'bearer_token_env_var',
  'header_env', 'env_passthrough', 'enabled', 'has_headers', 'has_env', 'header_keys', 'env_keys',
  'auth_required', 'last_error', 'created_at', 'updated_at',
];

describe('MCP servers and managed apps', () => {
  let t;
  let token;
  before(async () => {
    t = await startService();
  });
  after(() => t.close());
  beforeEach(async () => {
    await t.control('reset', {});
    token = await t.signIn();
  });
  const call = (method, path, body) =>
    t.api(path, {
      method,
      headers: { Authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });

  it('keeps stored values but answers only their names; an update changes only the keys sent', async () => {
    const created = await call('POST', '/integrations/mcp', {
      label: 'Docs', transport: 'streamable_http', url: 'https://a.test/mcp', command: null, args: null, cwd: null,
      bearer_token_env_var: null, headers: { Authorization: 'Bearer s3cret' }, header_env: null, env: null,
      env_passthrough: null, enabled: true,
    });
    assert.equal(created.status, 201);
    const record = await created.json();
    assert.deepEqual(Object.keys(record), RECORD_KEYS);
    assert.equal(record.has_headers, true);
    assert.deepEqual(record.header_keys, ['Authorization']);
    assert.ok(!JSON.stringify(record).includes('s3cret'));

    const patched = await (await call('PATCH', `/integrations/mcp/${record.id}`, { label: 'Docs 2' })).json();
    assert.equal(patched.label, 'Docs 2');
    assert.equal(patched.url, 'https://a.test/mcp');
    assert.deepEqual(patched.header_keys, ['Authorization']);
    const cleared = await (await call('PATCH', `/integrations/mcp/${record.id}`, { headers: null })).json();
    assert.equal(cleared.has_headers, false);

    const list = await (await call('GET', '/integrations/mcp')).json();
    assert.deepEqual(list.map((s) => s.label), ['Docs 2']);
    assert.equal((await call('DELETE', `/integrations/mcp/${record.id}`)).status, 204);
    assert.equal((await call('DELETE', `/integrations/mcp/${record.id}`)).status, 404);
    assert.equal((await call('POST', '/integrations/mcp', { label: 'x', transport: 'stdio' })).status, 422);
  });

  it('the catalogue: sign-in apps, GitHub by token only, an unknown key, disconnect', async () => {
    const apps = await (await call('GET', '/integrations/mcp/apps')).json();
    assert.deepEqual(apps.map((a) => a.app_key), ['notion', 'jira', 'linear', 'github', 'acme_docs']);
    assert.ok(apps.every((a) => a.connection === null));

    const notion = await (await call('POST', '/integrations/mcp/apps/notion')).json();
    assert.equal(notion.connection.auth_required, true);
    const acme = await (await call('POST', '/integrations/mcp/apps/acme_docs')).json();
    assert.equal(acme.connection.auth_required, false);
    assert.equal((await call('POST', '/integrations/mcp/apps/github')).status, 422);

    assert.equal((await call('POST', '/integrations/mcp/apps/github/token', { token: 'hello' })).status, 422);
    const pat = `github_pat_${'A'.repeat(30)}`;
    const github = await call('POST', '/integrations/mcp/apps/github/token', { token: pat });
    assert.equal(github.status, 200);
    const body = await github.text();
    assert.ok(!body.includes(pat));
    assert.equal(JSON.parse(body).connection.auth_required, false);

    assert.equal((await call('DELETE', '/integrations/mcp/apps/notion')).status, 204);
    const after = await (await call('GET', '/integrations/mcp/apps')).json();
    assert.equal(after[0].connection, null);
    assert.notEqual(after[3].connection, null);
  });

  it('the sign-in checks the challenge, state, code and redirect address, then clears auth_required', async () => {
    await t.control('mcp', { servers: [{ label: 'Needs sign-in', transport: 'streamable_http', url: 'https://b.test/mcp', auth_required: true }] });
    const [server] = await (await call('GET', '/integrations/mcp')).json();
    assert.equal(server.auth_required, true);
    const verifier = randomBytes(32).toString('base64url');
    const challenge = createHash('sha256').update(verifier).digest('base64url');
    const redirectUri = 'http://127.0.0.1:45555/callback';
    const start = async () => {
      const { url } = await (
        await call('POST', `/integrations/mcp/${server.id}/auth-url`, {
          runtime: 'desktop', redirect_uri: redirectUri, code_challenge: challenge, code_challenge_method: 'S256',
        })
      ).json();
      const back = new URL((await fetch(url, { redirect: 'manual' })).headers.get('location'));
      return { code: back.searchParams.get('code'), state: back.searchParams.get('state') };
    };
    const first = await start();
    const wrong = await call('POST', `/integrations/mcp/${server.id}/exchange`, {
      runtime: 'desktop', ...first, redirect_uri: redirectUri, code_verifier: 'not-the-verifier',
    });
    assert.equal(wrong.status, 400);
    const second = await start();
    const ok = await call('POST', `/integrations/mcp/${server.id}/exchange`, {
      runtime: 'desktop', ...second, redirect_uri: redirectUri, code_verifier: verifier,
    });
    assert.equal(ok.status, 200);
    assert.equal((await ok.json()).auth_required, false);
  });
});
