import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startService } from './helpers.mjs';

describe('model hub', () => {
  let t;
  before(async () => {
    t = await startService();
  });
  after(() => t.close());
  beforeEach(() => t.control('reset', {}));

  const file = (path) => fetch(`${t.base}/__hub/${path}`, { signal: AbortSignal.timeout(10_000) });

  it('serves fixed files of the set size, a missing one as 404, and logs each request', async () => {
    const res = await file('owner/parakeet-tdt-0.6b-v2-onnx/resolve/main/vocab.txt');
    assert.equal(res.status, 200);
    const first = Buffer.from(await res.arrayBuffer());
    assert.equal(first.length, 2048);
    const again = Buffer.from(await (await file('owner/parakeet-tdt-0.6b-v2-onnx/resolve/main/vocab.txt')).arrayBuffer());
    assert.deepEqual(again, first);

    await t.control('hub', { fileBytes: 4096, notFound: ['parakeet-tdt-0.6b-v3-onnx/nemo128.onnx'] });
    assert.equal((await file('owner/parakeet-tdt-0.6b-v3-onnx/resolve/main/nemo128.onnx')).status, 404);
    const big = await file('owner/parakeet-tdt-0.6b-v2-onnx/resolve/main/nemo128.onnx');
    assert.equal((await big.arrayBuffer()).byteLength, 4096);
    assert.equal((await file('owner/repo/blob/main/x')).status, 404);
    const { requests } = await t.control('hub', undefined, 'GET');
    assert.deepEqual(
      requests.map((r) => `${r.owner}/${r.repository}/${r.file}`),
      [
        'owner/parakeet-tdt-0.6b-v2-onnx/vocab.txt',
        'owner/parakeet-tdt-0.6b-v2-onnx/vocab.txt',
        'owner/parakeet-tdt-0.6b-v3-onnx/nemo128.onnx',
        'owner/parakeet-tdt-0.6b-v2-onnx/nemo128.onnx',
      ],
    );
    assert.equal((await t.control('hub', { fileBytes: 10 })).error.code, 'invalid_control');
  });

  it('drips one repository in chunks and leaves the other whole', async () => {
    await t.control('hub', { drip: { repository: 'slow-repo', chunkBytes: 512, intervalMs: 10 } });
    const slow = await file('o/slow-repo/resolve/main/a.onnx');
    const reader = slow.body.getReader();
    let reads = 0;
    let bytes = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      reads += 1;
      bytes += value.length;
    }
    assert.equal(bytes, 2048);
    assert.ok(reads >= 2, 'the body came in more than one piece');
    assert.equal((await (await file('o/fast-repo/resolve/main/a.onnx')).arrayBuffer()).byteLength, 2048);
  });
});
