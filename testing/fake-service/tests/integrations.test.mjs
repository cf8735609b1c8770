import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startService } from './helpers.mjs';

const post = (token, body) => ({
  method: 'POST',
  headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
  body: JSON.stringify(body),
});

describe('integrations', () => {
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
  const get = (path) => t.api(path, { headers: { Authorization: `Bearer ${token}` } });
  // Visits the authorization page as a browser would, without following the redirect.
  const visit = (url) => fetch(url, { redirect: 'manual', signal: AbortSignal.timeout(5000) });

  it('a Google web connection: url, consent redirect with code and state, one exchange', async () => {
    const redirectUri = 'http://127.0.0.1:5555/oauth/google/callback';
    const start = await t.api('/integrations/google/url', post(token, { runtime: 'web', redirect_uri: redirectUri }));
    const { url } = await start.json();
    assert.ok(url.startsWith(`${t.base}/__oauth/authorize?`));
    const page = await visit(url);
    assert.equal(page.status, 302);
    const back = new URL(page.headers.get('location'));
    assert.equal(`${back.origin}${back.pathname}`, redirectUri);
    const code = back.searchParams.get('code');
    const state = back.searchParams.get('state');
    assert.equal(state, new URL(url).searchParams.get('state'));

    const wrongState = { runtime: 'web', code, state: 'other', redirect_uri: redirectUri };
    assert.equal((await t.api('/integrations/google/exchange', post(token, wrongState))).status, 400);
    // The refused attempt used the code up.
    const exchange = { runtime: 'web', code, state, redirect_uri: redirectUri };
    assert.equal((await t.api('/integrations/google/exchange', post(token, exchange))).status, 400);

    const again = await (
      await t.api('/integrations/google/url', post(token, { runtime: 'web', redirect_uri: redirectUri }))
    ).json();
    const second = new URL((await visit(again.url)).headers.get('location'));
    const ok = await t.api(
      '/integrations/google/exchange',
      post(token, { runtime: 'web', code: second.searchParams.get('code'), state: second.searchParams.get('state'), redirect_uri: redirectUri }),
    );
    assert.equal(ok.status, 200);
    const status = await (await get('/integrations/status')).json();
    assert.equal(status.google.connected, true);
    assert.equal(status.google.email, 'ada@example.test');
    assert.ok(status.google.scopes.includes('openid'));
    assert.equal(status.microsoft.connected, false);
    assert.deepEqual(status.notion, { configured: false });
  });

  it('the authorization page refuses or holds as the control says', async () => {
    const redirectUri = 'http://127.0.0.1:5555/oauth/google/callback';
    await t.control('integrations', { authorize: 'deny' });
    const { url } = await (await t.api('/integrations/google/url', post(token, { runtime: 'web', redirect_uri: redirectUri }))).json();
    const denied = new URL((await visit(url)).headers.get('location'));
    assert.equal(denied.searchParams.get('error'), 'access_denied');
    assert.equal(denied.searchParams.get('code'), null);

    await t.control('integrations', { authorize: 'hold' });
    const held = await (await t.api('/integrations/google/url', post(token, { runtime: 'web', redirect_uri: redirectUri }))).json();
    const page = await visit(held.url);
    assert.equal(page.status, 200);
    assert.match(await page.text(), /Waiting for consent/);
  });

  it("the desktop Google connect returns to the service's own callback, which connects the user", async () => {
    const redirectUri = `${t.base}/v1/integrations/google/callback`;
    const { url } = await (await t.api('/integrations/google/url', post(token, { runtime: 'web', redirect_uri: redirectUri }))).json();
    const back = (await visit(url)).headers.get('location');
    assert.ok(back.startsWith(redirectUri));
    assert.equal((await visit(back)).status, 200);
    assert.equal((await visit(back)).status, 400, 'a code serves once');
    assert.equal((await (await get('/integrations/google')).json()).connected, true);
    assert.equal((await t.api('/integrations/google', { method: 'DELETE', headers: { Authorization: `Bearer ${token}` } })).status, 204);
    assert.equal((await (await get('/integrations/google')).json()).connected, false);
  });

  it('the Microsoft exchange checks the PKCE verifier against the challenge', async () => {
    const verifier = randomBytes(72).toString('base64url');
    const challenge = createHash('sha256').update(verifier).digest('base64url');
    const redirectUri = 'http://localhost:4444/oauth/microsoft/callback';
    const begin = () =>
      t.api('/integrations/microsoft/url', post(token, { runtime: 'desktop', redirect_uri: redirectUri, code_challenge: challenge, code_challenge_method: 'S256' }))
        .then((r) => r.json())
        .then(({ url }) => visit(url))
        .then((r) => new URL(r.headers.get('location')));
    const first = await begin();
    const exchange = (back, code_verifier) =>
      t.api('/integrations/microsoft/exchange', post(token, { runtime: 'desktop', code: back.searchParams.get('code'), state: back.searchParams.get('state'), redirect_uri: redirectUri, code_verifier }));
    assert.equal((await exchange(first, `${verifier}x`)).status, 400);
    const second = await begin();
    const ok = await exchange(second, verifier);
    assert.equal(ok.status, 200);
    const status = await ok.json();
    assert.equal(status.connected, true);
    assert.equal(status.provider, 'microsoft');
  });

  it('Slack: a bot token configures the workspace; a token Slack refuses is an error', async () => {
    const refused = await t.api('/integrations/slack/bot-token', post(token, { label: 'Team', bot_token: 'nope' }));
    assert.equal(refused.status, 400);
    assert.equal((await refused.json()).error.code, 'invalid_token');
    const saved = await (await t.api('/integrations/slack/bot-token', post(token, { label: 'Team', bot_token: 'xoxb-1' }))).json();
    assert.equal(saved.configured, true);
    assert.equal(saved.label, 'Team');
    assert.equal(saved.team_name, 'Fake Workspace');
    assert.deepEqual(await (await get('/integrations/slack/status')).json(), saved);
  });

  it('a control sets the statuses; requests need a session', async () => {
    await t.control('integrations', { email: 'ada@example.test', google: { connected: true, scopes: ['openid'] }, slack: { configured: true, label: 'Ops' } });
    const status = await (await get('/integrations/status')).json();
    assert.equal(status.google.connected, true);
    assert.deepEqual(status.google.scopes, ['openid']);
    assert.equal(status.slack.label, 'Ops');
    assert.equal((await t.api('/integrations/status')).status, 401);
  });
});

describe('an account without a password', () => {
  let t;
  before(async () => {
    t = await startService();
  });
  after(() => t.close());

  it('cannot sign in by password, gets a session from the controls and sets a first password', async () => {
    const login = (password) =>
      t.api('/auth/login', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ email: 'new.user@example.test', password }),
      });
    assert.equal((await login('null')).status, 401);
    const { tokens } = await t.control('session', { email: 'new.user@example.test' });
    const change = (current_password) =>
      t.api('/auth/me/password', post(tokens.access_token, { current_password, new_password: 'first-secret' }));
    assert.equal((await change('anything')).status, 400);
    assert.equal((await change('')).status, 204);
    assert.equal((await login('first-secret')).status, 200);
  });
});
