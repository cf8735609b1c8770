import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startService } from './helpers.mjs';

describe('chat lists', () => {
  let t;
  before(async () => {
    t = await startService();
  });
  after(() => t.close());
  beforeEach(() => t.control('reset', {}));

  const signIn = () => t.signIn();

  it('answers the signed-in user empty project and conversation lists', async () => {
    const headers = { Authorization: `Bearer ${await signIn()}` };
    const projects = await t.api('/chat-projects', { headers });
    assert.equal(projects.status, 200);
    assert.deepEqual(await projects.json(), []);
    const conversations = await t.api('/chat-conversations', { headers });
    assert.equal(conversations.status, 200);
    assert.deepEqual(await conversations.json(), { conversations: [] });
  });

  it('refuses both lists without a valid token', async () => {
    for (const path of ['/chat-projects', '/chat-conversations']) {
      const res = await t.api(path, { headers: { Authorization: 'Bearer forged' } });
      assert.equal(res.status, 401, path);
      assert.equal((await res.json()).error.code, 'unauthorized');
    }
  });
});

describe('stored conversations', () => {
  let t;
  before(async () => {
    t = await startService();
  });
  after(() => t.close());
  beforeEach(() => t.control('reset', {}));

  async function headers() {
    const token = await t.signIn();
    return { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
  }

  it('seeds conversations with UUID message ids and lists, renames, moves, rates and deletes them', async () => {
    const h = await headers();
    const { conversations } = await t.control('chat/conversations', {
      conversations: [
        {
          title: 'Seeded',
          messages: [
            { role: 'user', content: 'Question' },
            { role: 'assistant', content: 'Answer [1]', citations: [{ path: '~/raw/a.md', title: 'A' }] },
          ],
        },
      ],
    });
    const [seeded] = conversations;
    const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    assert.ok(seeded.messages.every((m) => uuid.test(m.id) && m.conversation_id === seeded.id));

    const list = await (await t.api('/chat-conversations', { headers: h })).json();
    assert.deepEqual(list.conversations.map((c) => c.title), ['Seeded']);
    const read = await (await t.api(`/chat-conversations/${seeded.id}`, { headers: h })).json();
    assert.deepEqual(read.messages[1].citations, [{ path: '~/raw/a.md', title: 'A' }]);

    const renamed = await t.api(`/chat-conversations/${seeded.id}`, {
      method: 'PATCH',
      headers: h,
      body: JSON.stringify({ title: 'Renamed', project_id: 'p1' }),
    });
    assert.deepEqual([renamed.status, (await renamed.json()).title], [200, 'Renamed']);

    const answerId = seeded.messages[1].id;
    const rated = await t.api(`/chat-conversations/${seeded.id}/messages/${answerId}/feedback`, {
      method: 'PUT',
      headers: h,
      body: JSON.stringify({ rating: 'up' }),
    });
    assert.equal(rated.status, 200);
    const after = await (await t.api(`/chat-conversations/${seeded.id}`, { headers: h })).json();
    assert.deepEqual([after.project_id, after.messages[1].feedback], ['p1', 'up']);

    assert.equal((await t.api(`/chat-conversations/${seeded.id}`, { method: 'DELETE', headers: h })).status, 204);
    assert.equal((await t.api(`/chat-conversations/${seeded.id}`, { headers: h })).status, 404);
    assert.equal((await t.api(`/chat-conversations/${seeded.id}`, { method: 'DELETE', headers: h })).status, 404);
  });
});
