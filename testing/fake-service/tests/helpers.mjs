import { createFakeService } from '../src/service.mjs';

/** The fake on a free loopback port, with helpers to call its API and controls and to sign in. */
export async function startService(options) {
  const service = createFakeService(options);
  const port = await service.listen(0);
  const base = `http://127.0.0.1:${port}`;
  const started = {
    service,
    base,
    api: (path, init) => fetch(`${base}/v1${path}`, { ...init, signal: AbortSignal.timeout(5000) }),
    control: (name, body, method = 'POST') =>
      fetch(`${base}/__control/${name}`, {
        method,
        headers: { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(5000),
      }).then((r) => r.json()),
    close: () => service.close(),
  };
  started.signIn = async (email = 'ada@example.test', password = 'correct-horse') => {
    const res = await started.api('/auth/login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email, password }),
    });
    if (res.status !== 200) throw new Error(`sign-in as ${email} answered ${res.status}`);
    return (await res.json()).tokens.access_token;
  };
  return started;
}
