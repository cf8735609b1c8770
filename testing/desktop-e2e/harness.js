// Starts the real desktop program through WebKitWebDriver and hands back a WebDriver session.
// Run inside scripts/with-test-env (Xvfb, D-Bus, temporary HOME). Every wait is bounded.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, existsSync, chmodSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { By, Capabilities, WebDriver, until } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

export const STARTUP_TIMEOUT_MS = 30_000;
export const SCRIPT_TIMEOUT_MS = 15_000;
export const SCREEN_TIMEOUT_MS = 30_000;

export const SCREENS = {
  connect: 'section[aria-label="Connect to Murtavine"]',
  signIn: 'section[aria-label="Sign in to Murtavine"]',
  signedIn: 'section[aria-label="Murtavine intelligence hub"]',
};
// The account the fake service knows.
export const ACCOUNT = { email: 'ada@example.test', password: 'correct-horse', name: 'Ada Admin' };
// The page's compact window on the connect and sign-in screens, in logical pixels.
export const COMPACT_SIZE = { width: 620, height: 680 };

const SERVICE = fileURLToPath(new URL('../fake-service/server.mjs', import.meta.url));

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

// Children a failed test did not stop are killed when the test file ends, and do not keep it
// running meanwhile.
const children = new Set();
process.once('exit', () => {
  for (const child of children) child.kill('SIGKILL');
});
function reapOnExit(child) {
  children.add(child);
  child.once('exit', () => children.delete(child));
  child.unref();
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
  reapOnExit(driverProcess);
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
  // A program that cannot start leaves the session request waiting: bound it.
  const driver = WebDriver.createSession(new Executor(new HttpClient(base)), capabilities);
  try {
    await Promise.race([
      driver.getSession(),
      sleep(STARTUP_TIMEOUT_MS, null, { ref: false }).then(() => {
        throw new Error(`no WebDriver session within ${STARTUP_TIMEOUT_MS} ms`);
      }),
    ]);
    await driver.manage().setTimeouts({ script: SCRIPT_TIMEOUT_MS, pageLoad: STARTUP_TIMEOUT_MS, implicit: 0 });
  } catch (error) {
    driverProcess.kill('SIGKILL');
    throw error;
  }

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
  return { driver, exitStatus, stop, startedAt, wrapper };
}

// The processes a started program runs as (the program first, then its web and network
// processes), found in /proc under the wrapper that startDesktop hands back.
export function processesUnder(wrapper) {
  const parents = new Map();
  let root = null;
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // The command may hold spaces and brackets: the parent is the second field after the last ')'.
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      if (readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0').includes(wrapper)) root = Number(name);
    } catch {
      // gone meanwhile
    }
  }
  if (root === null) return [];
  const tree = [root];
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, parent] of parents) if (parent === tree[i]) tree.push(pid);
  }
  return tree.slice(1);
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

// Starts the fake service on a free loopback port.
export async function startService() {
  const child = spawn(process.execPath, [SERVICE, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  reapOnExit(child);
  const [line] = await Promise.race([
    once(child.stdout, 'data'),
    sleep(10_000).then(() => {
      throw new Error('fake service did not start');
    }),
  ]);
  const { port } = JSON.parse(String(line).split('\n')[0]);
  child.stdout.unref();
  const origin = `http://127.0.0.1:${port}`;
  // The requests the service received for one path and method, oldest first.
  const requests = async (path, method) => {
    const query = new URLSearchParams({ path, method });
    const res = await fetch(`${origin}/__control/requests?${query}`, { signal: AbortSignal.timeout(5_000) });
    return res.json();
  };
  // A test control of the fake ("chat/turns", "knowledge/seed", ...): GET without a body.
  const control = async (name, body, method = body === undefined ? 'GET' : 'POST') => {
    const res = await fetch(`${origin}/__control/${name}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(5_000),
    });
    return res.json();
  };
  return { origin, requests, control, stop: () => child.kill('SIGTERM') };
}

export const ARTIFACTS = process.env.ART_DIR ?? fileURLToPath(new URL('../../test-artifacts', import.meta.url));

/** Saves the window as ARTIFACTS/name once two frames have drawn what the checks just read. */
export async function screenshot(driver, name) {
  await driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
  );
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, name), await driver.takeScreenshot(), 'base64');
}

// XDG folders of one test alone, so geometry and page storage left by other test files cannot
// leak in. Hand the same folders to every start that should share them.
export function privateFolders(root = mkdtempSync(join(tmpdir(), 'murtavine-folders-'))) {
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

export const shown = (driver, css) => driver.wait(until.elementLocated(By.css(css)), SCREEN_TIMEOUT_MS, `no ${css}`);

// The connect screen is drawn before the program's script runs, which then takes its place: an
// element found on that first drawing can go stale, so a step that meets one starts again.
async function onFreshElement(driver, what, step) {
  await driver.wait(
    async () => {
      try {
        return await step();
      } catch (error) {
        if (error.name === 'StaleElementReferenceError') return false;
        throw error;
      }
    },
    SCREEN_TIMEOUT_MS,
    what,
  );
}

export async function typeInto(driver, css, text) {
  await onFreshElement(driver, `${css} did not take the text`, async () => {
    const field = await shown(driver, css);
    if (!(await field.isEnabled())) return false;
    await field.clear();
    await field.sendKeys(text);
    return (await field.getAttribute('value')) === text;
  });
}

export async function submit(driver, screenCss) {
  await onFreshElement(driver, `${screenCss} could not be submitted`, async () => {
    const button = await driver.findElement(By.css(`${screenCss} button[type="submit"]`));
    if (!(await button.isEnabled())) return false;
    await button.click();
    return true;
  });
}

// Connects to the service and signs in through the screens, as a user would.
export async function connectAndSignIn(driver, origin, { afterConnect = async () => {} } = {}) {
  await typeInto(driver, '#murtavine-url', origin);
  await submit(driver, SCREENS.connect);
  await shown(driver, SCREENS.signIn);
  await afterConnect();
  await typeInto(driver, '#login-email', ACCOUNT.email);
  await typeInto(driver, '#login-password', ACCOUNT.password);
  await submit(driver, SCREENS.signIn);
  await shown(driver, SCREENS.signedIn);
}

// The Secret Service is shared by all test files: leave no refresh token behind.
export async function forgetRefreshToken(driver) {
  await invoke(driver, 'murtavine_auth_clear_refresh_token', {}).catch(() => {});
}

// Waits until the page has put the window in its compact size, so a test's own window
// operations cannot be undone by the page's resize landing after them.
export async function waitForCompactPage(driver) {
  await driver.wait(async () => (await driver.getTitle()) === 'Murtavine', STARTUP_TIMEOUT_MS, 'no page title');
  await driver.wait(
    async () => (await driver.executeScript('return window.innerWidth')) === COMPACT_SIZE.width,
    STARTUP_TIMEOUT_MS,
    'the page did not reach its compact size',
  );
}
