// The whole self-update on the real program: the test build (version 1.7.1, packaged with this
// build's test key and a loopback endpoint) finds 1.7.2 on a local HTTPS server, installs the
// signed package over a copy of itself, offers "Restart to update", and the restart starts the
// new file. The server's certificate authority is trusted through the system's trust store for
// the run only; the program carries no trust override.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, unlinkSync, writeFileSync,
} from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import {
  SCREENS,
  connectAndSignIn,
  invoke,
  privateFolders,
  shown,
  startDesktop,
  startService,
} from '../harness.js';

const PROGRAM = process.env.MURTAVINE_UPDATE_PROGRAM;
const SIGNING_KEY = process.env.MURTAVINE_UPDATE_SIGNING_KEY;
const ENDPOINT = process.env.MURTAVINE_UPDATE_ENDPOINT;
const TRUSTED_CA = '/usr/local/share/ca-certificates/murtavine-test-ca.crt';
const SYSTEM_CERTS = '/etc/ssl/certs';
const TRUSTED_LINK = 'murtavine-test-ca.pem'; // what the trust store links the CA as

const UPDATE_TIMEOUT_MS = 60_000;
const RESTART_TIMEOUT_MS = 30_000;
// The package download is held open (trickling, so the updater does not see a stall) until the
// test has seen the installing banner; never longer than this.
const HOLD_LIMIT_MS = 120_000;
const TRICKLE_BYTES = 16;
const TRICKLE_EVERY_MS = 500;
const PADDING_BYTES = 64 * 1024;

const BANNER = '.update-restart-banner';

function whyNotRunnable() {
  if (!PROGRAM || !existsSync(PROGRAM)) return 'MURTAVINE_UPDATE_PROGRAM (the update test build) is not set';
  if (!SIGNING_KEY || !existsSync(SIGNING_KEY)) return 'MURTAVINE_UPDATE_SIGNING_KEY is not set';
  if (!ENDPOINT) return 'MURTAVINE_UPDATE_ENDPOINT is not set';
  if (process.getuid() !== 0) return 'trusting the test CA needs root';
  for (const tool of ['openssl', 'minisign', 'update-ca-certificates']) {
    try {
      execFileSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' });
    } catch {
      return `${tool} is missing`;
    }
  }
  return null;
}

const run = (file, args) => execFileSync(file, args, { stdio: ['ignore', 'ignore', 'pipe'], timeout: 60_000 });

// A CA and a certificate for "localhost" signed by it.
function makePki(dir) {
  const p = (name) => join(dir, name);
  writeFileSync(
    p('server.ext'),
    'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' +
      'subjectAltName=DNS:localhost,IP:127.0.0.1\n',
  );
  run('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=Murtavine update test CA', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign', '-keyout', p('ca.key'), '-out', p('ca.pem')]);
  run('openssl', ['req', '-new', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-subj', '/CN=localhost', '-keyout', p('server.key'), '-out', p('server.csr')]);
  run('openssl', ['x509', '-req', '-days', '2', '-in', p('server.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'),
    '-CAcreateserial', '-extfile', p('server.ext'), '-out', p('server.pem')]);
  return { ca: p('ca.pem'), cert: readFileSync(p('server.pem')), key: readFileSync(p('server.key')) };
}

// The CA goes into the system's trust store for this run and out again however the run ends.
function trustCa(caFile) {
  let trusted = true;
  const untrust = () => {
    if (!trusted) return;
    trusted = false;
    // The trust store drops the CA from its bundle but keeps its links to the removed file:
    // remove ours (the named link and the hash links to it) with the file.
    const ours = readdirSync(SYSTEM_CERTS)
      .map((name) => join(SYSTEM_CERTS, name))
      .filter((path) => {
        try {
          return path.endsWith(`/${TRUSTED_LINK}`) || readlinkSync(path) === TRUSTED_LINK;
        } catch {
          return false; // not a link
        }
      });
    for (const path of [...ours, TRUSTED_CA]) rmSync(path, { force: true });
    try {
      run('update-ca-certificates', []);
    } catch (error) {
      console.error('could not rebuild the trust store after removing the test CA:', error.message);
    }
  };
  const onSignal = (signal) => {
    untrust();
    process.kill(process.pid, signal);
  };
  process.once('exit', untrust);
  process.once('SIGINT', onSignal);
  process.once('SIGTERM', onSignal);
  copyFileSync(caFile, TRUSTED_CA);
  run('update-ca-certificates', []);
  return () => {
    untrust();
    process.off('exit', untrust);
    process.off('SIGINT', onSignal);
    process.off('SIGTERM', onSignal);
  };
}

// The 1.7.2 "package": a script that records that it was started, padded so that its download can
// be trickled out slowly.
function makePackage(dir, marker) {
  const file = join(dir, 'murtavine-1.7.2');
  const script =
    '#!/bin/sh\n# Murtavine 1.7.2 (self-update test package)\n' +
    `printf 'murtavine 1.7.2 started\\n' > '${marker}.tmp' && mv '${marker}.tmp' '${marker}'\n` +
    `# ${'x'.repeat(PADDING_BYTES)}\n`;
  writeFileSync(file, script);
  run('minisign', ['-S', '-s', SIGNING_KEY, '-m', file, '-x', `${file}.minisig`, '-t', 'murtavine 1.7.2']);
  return { bytes: readFileSync(file), signature: readFileSync(`${file}.minisig`) };
}

async function startUpdateServer(pki, pkg) {
  const endpoint = new URL(ENDPOINT);
  const origin = `https://${endpoint.host}`;
  const log = [];
  let release;
  const released = new Promise((resolve) => {
    release = resolve;
  });
  const timers = new Set();
  const server = createServer({ cert: pki.cert, key: pki.key }, async (req, res) => {
    log.push({ method: req.method, path: req.url, accept: req.headers.accept ?? null });
    if (req.url === endpoint.pathname) {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({
        version: '1.7.2',
        notes: 'Self-update test',
        pub_date: '2026-11-02T10:00:00Z',
        platforms: {
          'linux-x86_64': { url: `${origin}/packages/murtavine-1.7.2`, signature: pkg.signature.toString('base64') },
        },
      }));
      return;
    }
    if (req.url === '/packages/murtavine-1.7.2') {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': pkg.bytes.length });
      let sent = 0;
      const trickle = setInterval(() => {
        const next = Math.min(sent + TRICKLE_BYTES, pkg.bytes.length - 1);
        res.write(pkg.bytes.subarray(sent, next));
        sent = next;
      }, TRICKLE_EVERY_MS);
      const limit = setTimeout(release, HOLD_LIMIT_MS);
      timers.add(trickle).add(limit);
      await released;
      clearInterval(trickle);
      clearTimeout(limit);
      res.end(pkg.bytes.subarray(sent));
      return;
    }
    res.writeHead(404).end();
  });
  server.listen(Number(endpoint.port), '127.0.0.1');
  await Promise.race([
    once(server, 'listening'),
    once(server, 'error').then(([error]) => {
      throw new Error(`update server cannot listen on ${endpoint.port}: ${error.message}`);
    }),
  ]);
  return {
    log,
    release: () => release(),
    stop: async () => {
      release();
      for (const t of timers) clearTimeout(t);
      server.closeAllConnections();
      await Promise.race([new Promise((resolve) => server.close(resolve)), sleep(5_000)]);
    },
  };
}

const bannerText = (driver) =>
  driver.executeScript(`const b = document.querySelector('${BANNER}'); return b ? b.innerText : null;`);

async function waitForFile(path, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (!existsSync(path)) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${path}`);
    await sleep(100);
  }
}

const skip = whyNotRunnable();

test('the program updates itself over HTTPS and restarts into the new file', { timeout: 300_000, skip: skip ?? false }, async () => {
  const root = mkdtempSync(join(tmpdir(), 'murtavine-update-'));
  const installDir = join(root, 'install');
  mkdirSync(installDir);
  const installed = join(installDir, 'murtavine');
  copyFileSync(PROGRAM, installed);
  chmodSync(installed, 0o755);
  const programBefore = readFileSync(PROGRAM);
  const marker = join(root, 'started-1.7.2');

  const pki = makePki(root);
  const pkg = makePackage(root, marker);
  const untrust = trustCa(pki.ca);
  let server;
  let service;
  let desktop;
  try {
    server = await startUpdateServer(pki, pkg);
    service = await startService();
    desktop = await startDesktop({ binary: installed, env: privateFolders(root) });
    const { driver } = desktop;

    // The banner belongs to the signed-in window: sign in while the download is held.
    await shown(driver, SCREENS.connect);
    assert.deepEqual(await invoke(driver, 'murtavine_auth_clear_refresh_token', {}), { ok: true, value: null });
    await connectAndSignIn(driver, service.origin);

    // The check found 1.7.2 and the download is under way.
    await driver.wait(async () => (await bannerText(driver))?.includes('Installing update'), UPDATE_TIMEOUT_MS,
      'no "Installing update" banner');
    assert.match(await bannerText(driver), /Murtavine is installing the latest version\. The app may close briefly/);
    assert.equal((await driver.findElements(By.css(`${BANNER} button`))).length, 0);
    assert.deepEqual(readFileSync(installed), programBefore, 'nothing is installed before the download ends');

    server.release();
    const button = await driver.wait(until.elementLocated(By.css('.update-restart-button')), UPDATE_TIMEOUT_MS,
      'no restart button');
    const ready = await bannerText(driver);
    assert.match(ready, /Update ready/);
    assert.match(ready, /Restart Murtavine to finish installing the latest version\./);
    assert.equal(await button.getText(), 'Restart to update');

    // Installed over the copy, whole and with its permissions; the build's own file is untouched.
    assert.deepEqual(readFileSync(installed), pkg.bytes);
    assert.equal(statSync(installed).mode & 0o777, 0o755);
    assert.deepEqual(readFileSync(PROGRAM), programBefore);
    const manifests = server.log.filter((r) => r.path === new URL(ENDPOINT).pathname);
    assert.equal(manifests.length, 1, JSON.stringify(server.log));
    assert.match(manifests[0].accept, /application\/json/);
    assert.equal(server.log.filter((r) => r.path === '/packages/murtavine-1.7.2').length, 1);

    assert.equal(existsSync(marker), false);
    try {
      await button.click();
    } catch {
      // the program may end before the click's answer arrives
    }
    await waitForFile(marker, RESTART_TIMEOUT_MS);
    assert.equal(readFileSync(marker, 'utf8'), 'murtavine 1.7.2 started\n');
    assert.equal(await desktop.exitStatus(RESTART_TIMEOUT_MS), 0);
  } finally {
    await desktop?.stop();
    service?.stop();
    await server?.stop();
    untrust();
    rmSync(root, { recursive: true, force: true });
  }
});
