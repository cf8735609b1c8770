// The desktop page runs under its own private origin; browser tests run on a
// loopback port chosen at run time. Nothing else may read the fake's answers.
const DESKTOP_ORIGIN = 'app://localhost';
const LOOPBACK_ORIGIN = /^http:\/\/(127\.0\.0\.1|localhost)(:\d{1,5})?$/;

const ALLOWED_METHODS = 'GET, POST, PUT, PATCH, DELETE, OPTIONS';
const DEFAULT_ALLOWED_HEADERS = 'Authorization, Content-Type';
const PREFLIGHT_MAX_AGE_SECONDS = '600';

export function isAllowedOrigin(origin) {
  return origin === DESKTOP_ORIGIN || LOOPBACK_ORIGIN.test(origin);
}

/** Adds CORS headers for an allowed origin; returns whether the origin is allowed. */
export function applyCors(req, res) {
  const origin = req.headers.origin;
  res.setHeader('Vary', 'Origin');
  if (typeof origin !== 'string' || !isAllowedOrigin(origin)) {
    return false;
  }
  res.setHeader('Access-Control-Allow-Origin', origin);
  res.setHeader('Access-Control-Expose-Headers', 'Content-Type');
  return true;
}

/** Answers a CORS preflight. */
export function answerPreflight(req, res) {
  const allowed = applyCors(req, res);
  if (!allowed) {
    res.writeHead(403).end();
    return;
  }
  const requested = req.headers['access-control-request-headers'];
  res.setHeader('Access-Control-Allow-Methods', ALLOWED_METHODS);
  res.setHeader(
    'Access-Control-Allow-Headers',
    typeof requested === 'string' && requested.trim() !== '' ? requested : DEFAULT_ALLOWED_HEADERS,
  );
  res.setHeader('Access-Control-Max-Age', PREFLIGHT_MAX_AGE_SECONDS);
  res.writeHead(204).end();
}
