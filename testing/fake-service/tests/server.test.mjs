import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { after, before, beforeEach, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startService } from './helpers.mjs';

describe('command line', () => {
  it('prints the chosen port as a JSON line and answers on it', async () => {
    const script = fileURLToPath(new URL('../server.mjs', import.meta.url));
    const child = spawn(process.execPath, [script, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
    try {
      const [chunk] = await once(child.stdout, 'data');
      const line = chunk.toString().split('\n')[0];
      const { port } = JSON.parse(line);
      assert.ok(Number.isInteger(port) && port > 0);
      const res = await fetch(`http://127.0.0.1:${port}/v1/health`, { signal: AbortSignal.timeout(5000) });
      assert.deepEqual(await res.json(), { status: 'ok' });
    } finally {
      child.kill('SIGTERM');
      await once(child, 'exit');
      clearTimeout(timer);
    }
  });

  it('refuses a bad port', async () => {
    const script = fileURLToPath(new URL('../server.mjs', import.meta.url));
    const child = spawn(process.execPath, [script, '--port', 'x'], { stdio: 'ignore' });
    const [code] = await once(child, 'exit');
    assert.equal(code, 2);
  });
});

describe('service', () => {
  let t;
  before(async () => {
    t = await startService();
  });
  after(() => t.close());
  beforeEach(() => t.control('reset', {}));

  it('answers health and unknown paths with the service error body', async () => {
    const health = await t.api('/health');
    assert.equal(health.status, 200);
    assert.deepEqual(await health.json(), { status: 'ok' });

    const missing = await t.api('/nope');
    assert.equal(missing.status, 404);
    assert.equal((await missing.json()).error.code, 'not_found');

    const wrongMethod = await t.api('/health', { method: 'DELETE' });
    assert.equal(wrongMethod.status, 405);
  });

  describe('CORS', () => {
    const cases = [
      { origin: 'app://localhost', allowed: true },
      { origin: 'http://127.0.0.1:5173', allowed: true },
      { origin: 'http://localhost:4173', allowed: true },
      { origin: 'http://localhost', allowed: true },
      { origin: 'https://127.0.0.1:5173', allowed: false },
      { origin: 'http://127.0.0.1.evil.test', allowed: false },
      { origin: 'http://evil.test', allowed: false },
      { origin: 'app://localhost.evil', allowed: false },
      { origin: 'null', allowed: false },
    ];
    for (const { origin, allowed } of cases) {
      it(`${allowed ? 'allows' : 'refuses'} ${origin}`, async () => {
        const preflight = await t.api('/auth/login', {
          method: 'OPTIONS',
          headers: {
            Origin: origin,
            'Access-Control-Request-Method': 'POST',
            'Access-Control-Request-Headers': 'authorization,content-type',
          },
        });
        assert.equal(preflight.status, allowed ? 204 : 403);
        assert.equal(preflight.headers.get('access-control-allow-origin'), allowed ? origin : null);
        if (allowed) {
          assert.match(preflight.headers.get('access-control-allow-methods'), /POST/);
          assert.equal(preflight.headers.get('access-control-allow-headers'), 'authorization,content-type');
        }
        const simple = await t.api('/health', { headers: { Origin: origin } });
        assert.equal(simple.headers.get('access-control-allow-origin'), allowed ? origin : null);
      });
    }
  });

  it('fails the next matching request once with the given status and body', async () => {
    await t.control('fail', { status: 503, body: { detail: 'down for maintenance' }, path: '/health' });
    const other = await t.api('/nope');
    assert.equal(other.status, 404, 'a request to another path is not affected');
    const failed = await t.api('/health', { headers: { Origin: 'http://127.0.0.1:1' } });
    assert.equal(failed.status, 503);
    assert.deepEqual(await failed.json(), { detail: 'down for maintenance' });
    assert.equal(failed.headers.get('access-control-allow-origin'), 'http://127.0.0.1:1');
    assert.equal((await t.api('/health')).status, 200);
  });

  it('fails with a plain-text body and for several requests when asked', async () => {
    await t.control('fail', { status: 502, body: '<html>bad gateway</html>', times: 2 });
    for (let i = 0; i < 2; i += 1) {
      const res = await t.api('/health');
      assert.equal(res.status, 502);
      assert.equal(await res.text(), '<html>bad gateway</html>');
    }
    assert.equal((await t.api('/health')).status, 200);
  });

  /** Sends a request that records when it settles; resolves (to its answer, wrapped) once the fake logged it. */
  async function sendLogged(settled) {
    const answer = t.api('/health').then((res) => {
      settled.push('first');
      return res;
    });
    for (let i = 0; i < 500 && (await t.control('requests', undefined, 'GET')).length === 0; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    return { answer };
  }

  it('delays the given number of requests', async () => {
    // Long enough that the undelayed request, sent second, always answers first.
    await t.control('delay', { ms: 3000, count: 1 });
    const settled = [];
    // Logged means it has taken the delay.
    const { answer: first } = await sendLogged(settled);
    const second = await t.api('/health');
    settled.push('second');
    assert.equal(second.status, 200);
    assert.equal((await first).status, 200);
    assert.deepEqual(settled, ['second', 'first']);
  });

  it('holds the next matching request, logged, until a release', async () => {
    await t.control('hold', { path: '/health', method: 'GET' });
    const settled = [];
    const { answer: first } = await sendLogged(settled);
    // The hold was used up by the first request; others, and other paths, pass.
    assert.equal((await t.api('/health')).status, 200);
    assert.equal((await t.api('/nope')).status, 404);
    settled.push('others');
    assert.deepEqual(await t.control('release'), { released: 1 });
    assert.equal((await first).status, 200);
    assert.deepEqual(settled, ['others', 'first']);
    assert.deepEqual(await t.control('release'), { released: 0 });
  });

  it('logs requests, filters them and forgets them on reset', async () => {
    await t.api('/health', { headers: { Authorization: 'Bearer abc' } });
    await t.api('/nope', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"a":1}' });
    const all = await t.control('requests', undefined, 'GET');
    assert.deepEqual(
      all.map((e) => `${e.method} ${e.path}`),
      ['GET /health', 'POST /nope'],
    );
    assert.equal(all[0].authorization, 'abc');
    assert.equal(all[1].body, '{"a":1}');
    const posts = await t.control('requests?method=POST', undefined, 'GET');
    assert.equal(posts.length, 1);
    await t.control('reset', {});
    assert.deepEqual(await t.control('requests', undefined, 'GET'), []);
  });

  it('refuses bad control input', async () => {
    const res = await fetch(`${t.base}/__control/fail`, {
      method: 'POST',
      body: JSON.stringify({ status: 42 }),
      signal: AbortSignal.timeout(5000),
    });
    assert.equal(res.status, 400);
  });
});
