import { createFakeService } from '../src/service.mjs';

export async function startService(options) {
  const service = createFakeService(options);
  const port = await service.listen(0);
  const base = `http://127.0.0.1:${port}`;
  return {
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
}
