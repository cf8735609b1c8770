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

  async function signIn() {
    const res = await t.api('/auth/login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: 'ada@example.test', password: 'correct-horse' }),
    });
    return (await res.json()).tokens.access_token;
  }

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
