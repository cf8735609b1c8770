import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startService } from './helpers.mjs';

describe('chat uploads and generated PDFs', () => {
  let t;
  before(async () => {
    t = await startService();
  });
  after(() => t.close());
  beforeEach(() => t.control('reset', {}));

  const token = () => t.signIn();

  const upload = (tok, name, bytes = 'hello') => {
    const form = new FormData();
    form.append('file', new Blob([bytes], { type: 'text/plain' }), name);
    return t.api('/chat/uploads', { method: 'POST', headers: { Authorization: `Bearer ${tok}` }, body: form });
  };

  it('answers a file reference, refuses configured endings with 422 and logs the delete body', async () => {
    const tok = await token();
    await t.control('chat/uploads', { refuse: ['.zip'] });
    const ok = await upload(tok, 'notes.md');
    assert.equal(ok.status, 200);
    const ref = await ok.json();
    assert.equal(ref.kind, 'file_asset');
    assert.equal(ref.filename, 'notes.md');
    assert.equal(ref.size_bytes, 5);
    assert.ok(ref.file_id && ref.pointer_id);
    const refused = await upload(tok, 'pack.ZIP');
    assert.equal(refused.status, 422);
    assert.match((await refused.json()).error.message, /archive/);
    assert.equal((await upload('forged', 'a.md')).status, 401);

    const del = await t.api('/chat/uploads', {
      method: 'DELETE',
      headers: { Authorization: `Bearer ${tok}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(ref),
    });
    assert.equal(del.status, 204);
    const [logged] = await fetch(`${t.base}/__control/requests?path=/chat/uploads&method=DELETE`).then((r) => r.json());
    assert.deepEqual(JSON.parse(logged.body), ref);
    assert.deepEqual((await t.control('chat/uploads', {})).uploads, []);
  });

  describe('hostile names', () => {
    // The composer uploads only listed endings, so each name carries one.
    const HOSTILE = [
      '../../etc/passwd.txt',
      'a/b.txt',
      'say "hi".txt',
      'cr\rx.txt',
      'lf\nx.txt',
      '\u202Egnp.exe.png',
      `${'\u00e9'.repeat(498)}.csv`,
      'back\\slash\\.md',
      'bell\u0007del\u007f.txt',
    ];
    const uploadedNames = async () => (await t.control('chat/uploads', {})).uploads.map((u) => u.filename);

    it("arrive whole when the program quotes them: backslash escapes, CR and LF made \"_\"", async () => {
      const tok = await token();
      const quoted = (name) => name.replace(/[\r\n]/g, '_').replace(/["\\]/g, (c) => `\\${c}`);
      const boundary = 'murtavine-chat-attachment-0123';
      for (const name of HOSTILE) {
        const body =
          `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${quoted(name)}"\r\n` +
          `Content-Type: text/plain\r\n\r\nx\r\n--${boundary}--\r\n`;
        const response = await t.api('/chat/uploads', {
          method: 'POST',
          headers: { Authorization: `Bearer ${tok}`, 'Content-Type': `multipart/form-data; boundary=${boundary}` },
          body: Buffer.from(body, 'utf8'),
        });
        assert.equal(response.status, 200, `${JSON.stringify(name)}: ${await response.clone().text()}`);
        assert.equal((await response.json()).size_bytes, 1);
      }
      assert.deepEqual(await uploadedNames(), HOSTILE.map((name) => name.replace(/[\r\n]/g, '_')));
    });

    it("arrive whole from a browser form, and the file's bytes stay as sent", async () => {
      const tok = await token();
      for (const name of HOSTILE) {
        const response = await upload(tok, name);
        assert.equal(response.status, 200, `${JSON.stringify(name)}: ${await response.clone().text()}`);
      }
      assert.deepEqual(await uploadedNames(), HOSTILE);
      const binary = Buffer.from([0x00, 0xff, 0x0d, 0x0a, 0x2d, 0x2d, 0x80]);
      const ref = await (await upload(tok, 'raw.png', binary)).json();
      assert.equal(ref.size_bytes, binary.length);
    });

    it('a body that is not multipart, or has no file part, is refused', async () => {
      const tok = await token();
      const auth = { Authorization: `Bearer ${tok}` };
      const text = await t.api('/chat/uploads', { method: 'POST', headers: { ...auth, 'Content-Type': 'text/plain' }, body: 'x' });
      assert.equal(text.status, 400);
      assert.equal((await text.json()).error.message, 'Upload must be multipart form data');
      const form = new FormData();
      form.append('note', 'no file');
      const noFile = await t.api('/chat/uploads', { method: 'POST', headers: auth, body: form });
      assert.equal(noFile.status, 400);
      assert.equal((await noFile.json()).error.message, 'Upload needs a file part');
    });
  });

  it('finalizes a seeded chat draft into a PDF that only a token may fetch, and a run draft', async () => {
    const tok = await token();
    const auth = { Authorization: `Bearer ${tok}` };
    const { conversations } = await t.control('chat/conversations', {
      conversations: [
        {
          title: 'Memo',
          messages: [
            { role: 'assistant', content: 'Here', generated_documents: [{ id: 'd1', title: 'Memo', scopeType: 'chat' }] },
          ],
        },
      ],
    });
    const conversation = conversations[0];
    assert.equal(conversation.messages[0].generated_documents[0].scopeId, conversation.id);
    const fin = await t.api(`/chat-conversations/${conversation.id}/generated-pdf/finalize`, { method: 'POST', headers: auth });
    assert.equal(fin.status, 200);
    const after = await t.api(`/chat-conversations/${conversation.id}`, { headers: auth }).then((r) => r.json());
    const draft = after.messages[0].generated_documents[0];
    assert.equal(draft.hasCurrentPdf, true);
    assert.deepEqual(draft.currentPdf, { downloadUrl: '/chat-files/d1.pdf', filename: 'Memo.pdf' });
    assert.equal((await t.api('/chat-files/d1.pdf')).status, 401);
    const pdf = await t.api('/chat-files/d1.pdf', { headers: auth });
    assert.equal(pdf.headers.get('content-type'), 'application/pdf');
    assert.match(await pdf.text(), /^%PDF-1\.4/);

    const run = await t.api('/agent-runs/r%2F1/generated-pdf/finalize', { method: 'POST', headers: auth }).then((r) => r.json());
    assert.equal(run.scopeType, 'agent_run');
    assert.equal(run.scopeId, 'r/1');

    const open = await fetch(`${t.base}/public-files/x.pdf`, { headers: auth });
    assert.equal(open.status, 200);
    await fetch(`${t.base}/public-files/y.pdf`);
    const log = await fetch(`${t.base}/__control/requests`).then((r) => r.json());
    const publicHits = log.filter((e) => e.path.startsWith('/public-files/')).map((e) => [e.path, e.authorization]);
    assert.deepEqual(publicHits, [
      ['/public-files/x.pdf', tok],
      ['/public-files/y.pdf', null],
    ]);
  });
});
