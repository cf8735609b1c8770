// A stand-in model hub outside "/v1": "/__hub/{owner}/{repository}/resolve/main/{file}" answers
// small files of fixed bytes, with controls for a missing file and a slow drip.
import { fail } from './http.mjs';

export const HUB_PREFIX = '/__hub/';
const MIN_FILE_BYTES = 1024;
const MAX_FILE_BYTES = 1024 * 1024;
const MAX_DRIP_MS = 120_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function createHub() {
  let settings;
  let requests;
  const reset = () => {
    settings = { fileBytes: 2048, notFound: [], drip: null };
    requests = [];
  };
  reset();

  function fileBody(path) {
    const body = Buffer.alloc(settings.fileBytes);
    const seed = Buffer.from(path);
    for (let i = 0; i < body.length; i += 1) body[i] = seed[i % seed.length] ^ (i & 0xff);
    return body;
  }

  async function handle(req, res, path) {
    const parts = path.split('/');
    // owner / repository / "resolve" / "main" / file
    if (req.method !== 'GET' || parts.length !== 5 || parts[2] !== 'resolve' || parts[3] !== 'main') {
      throw fail(404, 'not_found', 'Not found');
    }
    const [owner, repository, , , file] = parts.map((p) => decodeURIComponent(p));
    requests.push({ owner, repository, file, time: new Date().toISOString() });
    if (settings.notFound.includes(`${repository}/${file}`) || settings.notFound.includes(file)) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('Entry not found');
      return;
    }
    const body = fileBody(`${repository}/${file}`);
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    const drip = settings.drip;
    if (!drip || (drip.repository && drip.repository !== repository)) {
      res.end(body);
      return;
    }
    // Bounded: the drip never takes longer than MAX_DRIP_MS for one file.
    const started = Date.now();
    for (let sent = 0; sent < body.length; sent += drip.chunkBytes) {
      if (res.destroyed) return;
      res.write(body.subarray(sent, sent + drip.chunkBytes));
      if (Date.now() - started < MAX_DRIP_MS) await sleep(drip.intervalMs);
    }
    res.end();
  }

  /** `POST hub` {fileBytes?, notFound?, drip?: {repository?, chunkBytes, intervalMs} | null}; `GET hub`. */
  function control(method, body) {
    if (method === 'GET') return { ...settings, requests };
    if (body.reset === true) reset();
    if (body.fileBytes !== undefined) {
      const bytes = Number(body.fileBytes);
      if (!Number.isInteger(bytes) || bytes < MIN_FILE_BYTES || bytes > MAX_FILE_BYTES) {
        throw fail(400, 'invalid_control', `fileBytes must be between ${MIN_FILE_BYTES} and ${MAX_FILE_BYTES}`);
      }
      settings.fileBytes = bytes;
    }
    if (Array.isArray(body.notFound)) settings.notFound = body.notFound.map(String);
    if (body.drip === null) settings.drip = null;
    else if (body.drip !== undefined) {
      const chunkBytes = Number(body.drip.chunkBytes ?? 256);
      const intervalMs = Number(body.drip.intervalMs ?? 250);
      if (!(chunkBytes > 0) || !(intervalMs >= 0 && intervalMs <= 5_000)) {
        throw fail(400, 'invalid_control', 'drip needs chunkBytes > 0 and intervalMs up to 5000');
      }
      settings.drip = { repository: body.drip.repository ?? null, chunkBytes, intervalMs };
    }
    return { ...settings, requests };
  }

  return { handle, control, reset };
}
