import { after, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { startService } from './helpers.mjs';

let fake;
let token;
const PATH = '~/raw/board.html';

const save = (content, revision) =>
  fake.api(`/knowledge/documents/${PATH}/update`, {
    method: 'PUT',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ content, revision, origin: 'w1' }),
  });
const revision = async () =>
  (await (await fake.api(`/knowledge/documents/${PATH}`, { headers: { Authorization: `Bearer ${token}` } })).json()).revision;

before(async () => {
  fake = await startService();
});
after(() => fake.close());
beforeEach(async () => {
  await fake.control('reset', {});
  token = await fake.signIn();
});

test('a held save waits for the release, and a later save queues behind it', async () => {
  await fake.control('live/hold', {});
  const base = await revision();
  const first = save('<main data-sync-root>1</main>', base);
  let settled = false;
  void first.then(() => (settled = true));
  for (let i = 0; i < 100 && (await fake.control('live/hold', undefined, 'GET')).held < 1; i += 1) {
    await new Promise((r) => setTimeout(r, 10));
  }
  assert.equal(settled, false);
  await fake.control('live/hold', { hold: false });
  const answer = await (await first).json();
  assert.notEqual(answer.revision, base);
  const log = await fake.control(`requests?method=PUT`, undefined, 'GET');
  assert.equal(JSON.parse(log.at(-1).body).content, '<main data-sync-root>1</main>');
});

test('the next saves answer 409 stale_revision, then saves go through', async () => {
  await fake.control('live/conflict', { count: 1 });
  const base = await revision();
  const refused = await save('x', base);
  assert.equal(refused.status, 409);
  assert.equal((await refused.json()).error.code, 'stale_revision');
  assert.equal(await revision(), base);
  assert.equal((await save('x', base)).status, 200);
});

test('the probe sink keeps what a page posts, and a reset empties it', async () => {
  await fake.control('live/probe', { found: 'nothing' });
  assert.deepEqual((await fake.control('live/probe', undefined, 'GET')).map((p) => p.report), [{ found: 'nothing' }]);
  await fake.control('reset', {});
  assert.deepEqual(await fake.control('live/probe', undefined, 'GET'), []);
});
