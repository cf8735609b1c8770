#!/usr/bin/env node
// The system browser of the desktop tests: registered as the default http(s) handler in a
// test's private XDG folders, so the program's real opener starts it. Like a browser's
// launcher it hands over at once (a detached copy does the browsing) and exits 0. The copy
// follows the redirects, as a user who grants consent would, until a page answers or the
// address is no web address (a deep link); every hop goes to the log as one JSON line.
//   MURTAVINE_FAKE_BROWSER_LOG   file the hops are appended to
//   MURTAVINE_FAKE_BROWSER_GATE  when set, wait (at most 30 s) for this file before browsing
import { spawn } from 'node:child_process';
import { appendFileSync, existsSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

const MAX_HOPS = 10;
const HOP_TIMEOUT_MS = 10_000;
const GATE_TIMEOUT_MS = 30_000;

function log(entry) {
  const file = process.env.MURTAVINE_FAKE_BROWSER_LOG;
  if (file) appendFileSync(file, `${JSON.stringify(entry)}\n`);
}

async function browse(start) {
  const gate = process.env.MURTAVINE_FAKE_BROWSER_GATE;
  if (gate) {
    const deadline = Date.now() + GATE_TIMEOUT_MS;
    while (!existsSync(gate) && Date.now() < deadline) await sleep(50);
  }
  let address = start;
  for (let hop = 0; hop < MAX_HOPS; hop += 1) {
    const url = new URL(address);
    if (url.protocol !== 'http:' && url.protocol !== 'https:') {
      log({ url: address, status: null });
      return;
    }
    // The sign-in listener is bound to the IPv4 loopback address.
    if (url.hostname === 'localhost') url.hostname = '127.0.0.1';
    const res = await fetch(url, { redirect: 'manual', signal: AbortSignal.timeout(HOP_TIMEOUT_MS) });
    const body = await res.text();
    log({ url: address, status: res.status, ...(res.status >= 300 && res.status < 400 ? {} : { body }) });
    const location = res.headers.get('location');
    if (res.status < 300 || res.status >= 400 || !location) return;
    address = new URL(location, url).href;
  }
}

const [flag, url] = process.argv.slice(2);
if (flag === '--browse') {
  try {
    await browse(url);
  } catch (error) {
    log({ url, error: String(error) });
  }
} else if (flag) {
  spawn(process.execPath, [fileURLToPath(import.meta.url), '--browse', flag], {
    detached: true,
    stdio: 'ignore',
  }).unref();
}
