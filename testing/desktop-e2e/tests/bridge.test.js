// The real window: page from the asset scheme, bridge round trips, events, permissions, exit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop, invoke, waitForCompactPage } from '../harness.js';

test('bridge, events, window operations and exit in the real window', { timeout: 120_000 }, async () => {
  const { driver, exitStatus, stop } = await startDesktop();
  try {
    await waitForCompactPage(driver);

    // A shell service round trip.
    assert.deepEqual(await invoke(driver, 'shell:app.version'), { ok: true, value: '1.7.1' });

    // A program command that does not exist is refused with a plain text.
    const unknown = await invoke(driver, 'no_such_command', {});
    assert.equal(unknown.ok, false);
    assert.equal(unknown.error, 'command no_such_command not found');

    // Arguments nested beyond the program's limit are answered with an error, not left unanswered:
    // through the page's shim (whose own serialiser gives up first at the deepest) and as a call
    // text that reaches the bridge whole.
    const deepAnswers = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const nested = (depth) => { let v = 0; for (let i = 0; i < depth; i += 1) v = [v]; return v; };
      const viaShim = (depth) => window.__MURTAVINE_IPC__
        .invoke('murtavine_knowledge_document_update_content', { accessToken: 't', path: 'a', content: 'c',
          revision: 'r', metadata: nested(depth) });
      const viaText = (depth) => new Promise((resolve) => {
        const id = 'deep-' + depth;
        const onReply = (e) => { const m = JSON.parse(e.detail); if (m.id !== id) return;
          document.removeEventListener('__murtavine_ipc_reply', onReply); resolve(m.envelope); };
        document.addEventListener('__murtavine_ipc_reply', onReply);
        const text = '{"id":"' + id + '","command":"murtavine_set_base_url","args":{"baseUrl":' +
          '['.repeat(depth) + ']'.repeat(depth) + '}}';
        document.dispatchEvent(new CustomEvent('__murtavine_ipc_call', { detail: text }));
      });
      const timer = setTimeout(() => done(null), 10000);
      Promise.all([viaShim(2000), viaShim(100000), viaText(2000), viaText(100000)])
        .then((answers) => { clearTimeout(timer); done(answers); });`);
    assert.ok(Array.isArray(deepAnswers), 'every deeply nested call is answered');
    for (const answer of deepAnswers) {
      assert.equal(answer.ok, false);
      assert.match(answer.error, /^invalid IPC message/);
    }
    assert.equal(deepAnswers[0].error, 'invalid IPC message: nested deeper than 1000 levels');
    assert.equal(deepAnswers[2].error, 'invalid IPC message: nested deeper than 1000 levels');
    // The bridge still answers afterwards.
    assert.deepEqual(await invoke(driver, 'shell:app.version'), { ok: true, value: '1.7.1' });

    // An event from the native side reaches the page's listeners.
    const received = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const timer = setTimeout(() => done(null), 5000);
      document.addEventListener('__murtavine_ipc_event', (e) => {
        const m = JSON.parse(e.detail);
        if (m.event === 'test://ping') { clearTimeout(timer); done(m); }
      });
      const id = 'emit-' + Math.random();
      document.dispatchEvent(new CustomEvent('__murtavine_ipc_call', { detail: JSON.stringify({
        id, command: 'shell:event.emit', args: { event: 'test://ping', payload: { n: 7 } } }) }));`);
    assert.deepEqual(received, { event: 'test://ping', payload: { n: 7 } });

    // A granted window operation changes the real window.
    assert.equal((await invoke(driver, 'shell:window.setSize', { width: 1000, height: 700 })).ok, true);
    await driver.wait(async () => (await driver.executeScript('return window.innerWidth')) === 1000, 10_000);
    const size = await invoke(driver, 'shell:window.innerSize');
    assert.equal(size.ok, true);
    assert.equal(size.value.width, 1000 * size.value.scaleFactor);
    assert.equal(size.value.height, 700 * size.value.scaleFactor);

    // A minimum size holds: smaller requests are clamped by the window.
    assert.equal((await invoke(driver, 'shell:window.setMinSize', { width: 900, height: 640 })).ok, true);
    await invoke(driver, 'shell:window.setSize', { width: 300, height: 300 });
    await new Promise((r) => setTimeout(r, 500));
    assert.ok((await driver.executeScript('return window.innerWidth')) >= 900);

    // Refused services fail in the page and change nothing.
    const exit = await invoke(driver, 'shell:process.exit', { code: 3 });
    assert.deepEqual(exit, { ok: false, error: 'shell:process.exit not allowed' });
    const file = await invoke(driver, 'shell:opener.openUrl', { url: 'file:///etc/passwd' });
    assert.deepEqual(file, { ok: false, error: 'shell:opener.openUrl not allowed' });
    const dialog = await invoke(driver, 'shell:dialog.save', {});
    assert.equal(dialog.ok, false);
    assert.deepEqual(await invoke(driver, 'shell:app.version'), { ok: true, value: '1.7.1' });

    // Navigation away from the program's origin is refused.
    await driver.executeScript("location.href = 'https://example.invalid/'");
    await new Promise((r) => setTimeout(r, 500));
    assert.match(await driver.getCurrentUrl(), /^app:\/\/localhost\//);

    // Closing the main window ends the process with status 0.
    await driver.close();
    assert.equal(await exitStatus(15_000), 0);
  } finally {
    await stop();
  }
});
