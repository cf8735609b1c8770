import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import WebSocket from 'ws';
import { startService } from './helpers.mjs';

describe('chat projects and e-mail drafts', () => {
  let t;
  let h;
  before(async () => {
    t = await startService();
  });
  after(() => t.close());
  beforeEach(async () => {
    await t.control('reset', {});
    h = { Authorization: `Bearer ${await t.signIn()}`, 'Content-Type': 'application/json' };
  });

  const call = async (method, path, body) => {
    const res = await t.api(path, { method, headers: h, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await res.text();
    return { status: res.status, body: text === '' ? null : JSON.parse(text) };
  };

  it('creates, renames and deletes a project, filing its chats back under none', async () => {
    const created = await call('POST', '/chat-projects', { name: 'Plans' });
    assert.equal(created.status, 201);
    assert.equal((await call('POST', '/chat-projects', { name: '  ' })).status, 422);
    const renamed = await call('PATCH', `/chat-projects/${created.body.id}`, { name: 'Travel' });
    assert.equal(renamed.body.name, 'Travel');
    const [chat] = (await t.control('chat/conversations', { conversations: [{ title: 'Trip', project_id: created.body.id }] })).conversations;
    assert.equal((await call('DELETE', `/chat-projects/${created.body.id}`)).status, 204);
    assert.deepEqual((await call('GET', '/chat-projects')).body, []);
    assert.equal((await call('GET', `/chat-conversations/${chat.id}`)).body.project_id, null);
    assert.equal((await call('DELETE', `/chat-projects/${created.body.id}`)).status, 404);
    const seeded = await t.control('chat/projects', { names: ['a', 'b'] });
    assert.deepEqual(seeded.projects.map((p) => p.name), ['a', 'b']);
  });

  it('stages a draft from an e-mail tool of a scripted turn, from the Nth listing, then previews, sends and refuses a second send', async () => {
    await t.control('chat/turns', {
      script: [
        { activity: { activity: 'tool_call', tool: 'composeOutlook', message: 'Prepared email draft: Q3' }, draft: { subject: 'Q3', bodyMarkdown: 'Hi <b>x</b>' }, draftFromListing: 3 },
        { done: {} },
      ],
    });
    const ws = new WebSocket(`${t.base.replace('http', 'ws')}/v1/chat-stream`);
    const done = new Promise((resolve) => {
      ws.on('message', (data) => {
        const frame = JSON.parse(data.toString());
        if (frame.event_type === 'done') resolve(frame);
      });
    });
    await new Promise((resolve) => ws.once('open', resolve));
    ws.send(JSON.stringify({ type: 'authenticate', request_id: 'a', access_token: h.Authorization.slice(7) }));
    ws.send(JSON.stringify({ type: 'start_turn', request_id: 's', idempotency_key: 'k', conversation: { attachments: [], project_id: null }, message: 'mail' }));
    const { conversation_id: id } = await done;
    ws.close();
    const list = () => call('GET', `/chat-conversations/${id}/email-drafts`);
    assert.deepEqual((await list()).body, { drafts: [] });
    assert.deepEqual((await list()).body, { drafts: [] });
    const [draft] = (await list()).body.drafts;
    assert.equal(draft.provider, 'outlook');
    assert.equal(draft.status, 'staged');
    assert.equal(draft.renderedPreviewHtml, '<p>Hi &lt;b&gt;x&lt;/b&gt;</p>');
    const base = `/chat-conversations/${id}/email-drafts/${draft.id}`;
    const preview = await call('POST', `${base}/render-preview`, { to: [], cc: [], bcc: [], subject: 'Q3', body: '**New**' });
    assert.deepEqual(preview.body, { renderedPreviewHtml: '<p><strong>New</strong></p>' });
    assert.equal((await list()).body.drafts[0].status, 'staged');
    assert.equal((await call('POST', `${base}/send`, { to: ['g@x.io'], cc: [], bcc: [], subject: 'Q3', body: 'b' })).status, 204);
    const again = await call('POST', `${base}/send`, {});
    assert.equal(again.status, 409);
    assert.equal(again.body.error.code, 'already_resolved');
    assert.equal((await list()).body.drafts[0].status, 'sent');
    assert.equal((await call('GET', '/chat-conversations/nope/email-drafts')).status, 404);
  });
});
