// Small helpers shared by the route handlers.
export const MAX_BODY_BYTES = 32 * 1024 * 1024;

export class HttpFailure extends Error {
  constructor(status, body) {
    super(typeof body === 'string' ? body : JSON.stringify(body));
    this.status = status;
    this.body = body;
  }
}

/** The service's error body: {"error": {"code", "message"}, "detail": null}. */
export function errorBody(code, message) {
  return { error: { code, message }, detail: null };
}

export function fail(status, code, message) {
  return new HttpFailure(status, errorBody(code, message));
}

export function sendJson(res, status, value) {
  if (value === undefined) {
    res.writeHead(status).end();
    return;
  }
  const text = JSON.stringify(value);
  res.writeHead(status, {
    'Content-Type': 'application/json',
    'Content-Length': Buffer.byteLength(text),
  });
  res.end(text);
}

export function sendRaw(res, status, body) {
  if (body === undefined || body === null) {
    res.writeHead(status).end();
  } else if (typeof body === 'string') {
    res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end(body);
  } else {
    sendJson(res, status, body);
  }
}

export function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(fail(413, 'too_large', 'Request body too large'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

/** Parses a JSON request body; an empty body is null. */
export function parseJsonBody(buffer) {
  const text = buffer.toString('utf8');
  if (text.trim() === '') {
    return null;
  }
  try {
    return JSON.parse(text);
  } catch {
    throw fail(400, 'invalid_json', 'Request body is not valid JSON');
  }
}

export function bearerToken(req) {
  const header = req.headers.authorization;
  if (typeof header !== 'string' || !header.startsWith('Bearer ')) {
    return null;
  }
  return header.slice('Bearer '.length);
}
