// Starts the real desktop program through WebKitWebDriver and hands back a WebDriver session.
// Run inside scripts/with-test-env (Xvfb, D-Bus, temporary HOME). Every wait is bounded.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, existsSync, chmodSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

export const STARTUP_TIMEOUT_MS = 30_000;
export const SCRIPT_TIMEOUT_MS = 15_000;

export function programPath() {
  const program = process.env.MURTAVINE_PROGRAM;
  if (!program || !existsSync(program)) {
    throw new Error('set MURTAVINE_PROGRAM to the built program (build/<preset>/app/murtavine)');
  }
  return program;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitFor(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Starts WebKitWebDriver and a session on the program. The program is started through a small
// wrapper that records its exit status, so tests can check how it ended.
export async function startDesktop({ env = {}, args = [], binary = null, automationFlag = true } = {}) {
  const program = binary ?? programPath();
  const dir = mkdtempSync(join(tmpdir(), 'murtavine-e2e-'));
  const statusFile = join(dir, 'exit-status');
  const wrapper = join(dir, 'murtavine-under-test');
  const startFile = join(dir, 'started-at');
  writeFileSync(wrapper, `#!/bin/sh\ndate +%s%3N > "${startFile}"\n"${program}" "$@"\necho $? > "${statusFile}"\n`);
  chmodSync(wrapper, 0o755);

  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => {
    try {
      return (await fetch(`${base}/status`, { signal: AbortSignal.timeout(1000) })).ok;
    } catch {
      return false;
    }
  }, STARTUP_TIMEOUT_MS, 'WebKitWebDriver');

  // The program accepts automation only when started with this flag by the driver.
  const capabilities = new Capabilities({
    'webkitgtk:browserOptions': { binary: wrapper, args: [...(automationFlag ? ['--automation'] : []), ...args] },
  });
  const driver = await WebDriver.createSession(new Executor(new HttpClient(base)), capabilities);
  await driver.manage().setTimeouts({ script: SCRIPT_TIMEOUT_MS, pageLoad: STARTUP_TIMEOUT_MS, implicit: 0 });

  const exitStatus = async (timeoutMs) => {
    await waitFor(() => existsSync(statusFile), timeoutMs, 'the program to exit');
    return Number(readFileSync(statusFile, 'utf8').trim());
  };
  const stop = async () => {
    try {
      await Promise.race([driver.quit(), sleep(5000)]);
    } catch {
      // the session may already be gone with the program
    }
    driverProcess.kill('SIGTERM');
  };
  const startedAt = Number(readFileSync(startFile, 'utf8').trim());
  return { driver, exitStatus, stop, startedAt };
}

// Calls the bridge from the page the way the web interface does and answers its envelope.
export async function invoke(driver, command, args = {}) {
  return driver.executeAsyncScript(
    `const [command, args, done] = arguments;
     const ipc = window.__MURTAVINE_IPC__;
     if (ipc) { ipc.invoke(command, args).then(done, (e) => done({ transport: String(e) })); return; }
     // Scripts of the automation may run in a world of their own: use the page's DOM channel.
     const id = 'wd-' + Math.random();
     const onReply = (e) => { const m = JSON.parse(e.detail); if (m.id !== id) return;
       document.removeEventListener('__murtavine_ipc_reply', onReply); done(m.envelope); };
     document.addEventListener('__murtavine_ipc_reply', onReply);
     document.dispatchEvent(new CustomEvent('__murtavine_ipc_call', { detail: JSON.stringify({ id, command, args }) }));`,
    command,
    args,
  );
}
