// The shell's URL opener in the real program, with scripted launchers first on PATH: a named
// program from the page, and the desktop sign-in's use of the opener (exit status, fallbacks,
// the provider's refusal on the callback).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startDesktop, startService, invoke, waitForCompactPage } from '../harness.js';

const LAUNCHERS = ['xdg-open', 'wslview', 'gio', 'explorer.exe', 'powershell.exe'];
const VIEWER = 'murtavine-test-viewer';

// Each launcher appends its arguments, one a line, to "<name>.args" and exits with the status
// in "<name>.status" (3 when there is none).
function scriptedLaunchers() {
  const dir = mkdtempSync(join(tmpdir(), 'murtavine-launchers-'));
  for (const name of [...LAUNCHERS, VIEWER]) {
    const script = join(dir, name);
    writeFileSync(
      script,
      `#!/bin/sh\nprintf '%s\\n' "$@" >> '${dir}/${name}.args'\n` +
        `status=3\n[ -f '${dir}/${name}.status' ] && status=$(cat '${dir}/${name}.status')\nexit $status\n`,
    );
    chmodSync(script, 0o755);
  }
  const file = (name, kind) => join(dir, `${name}.${kind}`);
  return {
    dir,
    args: (name) => (existsSync(file(name, 'args')) ? readFileSync(file(name, 'args'), 'utf8') : null),
    setStatus: (name, status) => writeFileSync(file(name, 'status'), String(status)),
    clear: () => {
      for (const name of [...LAUNCHERS, VIEWER]) rmSync(file(name, 'args'), { force: true });
    },
  };
}

async function waitUntil(check, what, timeoutMs = 15_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// The next start request of the MCP sign-in answers this authorization URL.
async function answerStart(service, url) {
  const res = await fetch(`${service.origin}/__control/fail`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ status: 200, body: { url }, path: '/integrations/mcp/c1/auth-url', method: 'POST' }),
  });
  assert.equal(res.status, 200);
}

test('the shell opener: a named program, and failures that reach the sign-in', { timeout: 180_000 }, async () => {
  const launchers = scriptedLaunchers();
  const service = await startService();
  const { driver, stop } = await startDesktop({ env: { PATH: `${launchers.dir}:${process.env.PATH}` } });
  try {
    await waitForCompactPage(driver);
    assert.deepEqual(await invoke(driver, 'murtavine_set_base_url', { baseUrl: service.origin }), {
      ok: true,
      value: null,
    });

    // A named program gets the URL as its one argument; the default handler stays out of it.
    launchers.setStatus(VIEWER, 0);
    const doc = 'https://docs.example.test/a b?x=1&y=$(id)';
    assert.deepEqual(await invoke(driver, 'shell:opener.openUrl', { url: doc, with: VIEWER }), {
      ok: true,
      value: null,
    });
    assert.equal(await waitUntil(() => launchers.args(VIEWER), 'the named program'), `${doc}\n`);
    assert.equal(launchers.args('xdg-open'), null);
    assert.deepEqual(await invoke(driver, 'shell:opener.openUrl', { url: doc, with: 'no-such-program-murtavine' }), {
      ok: false,
      error: 'cannot open the URL with no-such-program-murtavine: program not found',
    });
    assert.deepEqual(await invoke(driver, 'shell:opener.openUrl', { url: 'file:///etc/passwd', with: VIEWER }), {
      ok: false,
      error: 'shell:opener.openUrl not allowed',
    });

    // Every launcher exits 3: the sign-in fails at once and names the URL to open by hand.
    launchers.clear();
    const authUrl = 'https://auth.example.test/authorize?client_id=x&state=st-1';
    await answerStart(service, authUrl);
    const failed = await invoke(driver, 'murtavine_mcp_desktop_connect', { accessToken: 'tok', connectionId: 'c1' });
    const status3 = 'exited with status exit code: 3';
    assert.deepEqual(failed, {
      ok: false,
      error: {
        code: 'backend_error',
        message:
          `Failed to open browser for MCP sign-in. Open this URL manually: ${authUrl}. Launch attempts: ` +
          `system opener failed: xdg-open ${status3}; wslview ${status3}; xdg-open ${status3}; gio ${status3}; ` +
          `explorer.exe ${status3}; powershell.exe ${status3}`,
        status: null,
      },
    });
    assert.equal(launchers.args('xdg-open'), `${authUrl}\n${authUrl}\n`);
    assert.equal(launchers.args('gio'), `open\n${authUrl}\n`);

    // The default handler takes the URL; the provider's refusal comes back without a state and
    // ends the sign-in at once.
    launchers.clear();
    launchers.setStatus('xdg-open', 0);
    await answerStart(service, authUrl);
    const pending = invoke(driver, 'murtavine_mcp_desktop_connect', { accessToken: 'tok', connectionId: 'c1' });
    await waitUntil(() => launchers.args('xdg-open'), 'the default handler');
    assert.equal(launchers.args('wslview'), null);
    const starts = await service.requests('/integrations/mcp/c1/auth-url', 'POST');
    const redirectUri = JSON.parse(starts.at(-1).body).redirect_uri;
    assert.match(redirectUri, /^http:\/\/localhost:\d+\/oauth\/mcp\/callback$/);
    const page = await fetch(`${redirectUri.replace('localhost', '127.0.0.1')}?error=access_denied`);
    assert.equal(page.status, 200);
    assert.match(await page.text(), /You can close this window\./);
    assert.deepEqual(await pending, {
      ok: false,
      error: { code: 'backend_error', message: 'MCP authorization failed: access_denied', status: null },
    });
  } finally {
    await stop();
    service.stop();
    rmSync(launchers.dir, { recursive: true, force: true });
  }
});
