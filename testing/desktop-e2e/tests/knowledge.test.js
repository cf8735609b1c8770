// The knowledge-event socket and a file drop from the real program's window: the socket
// authenticates from the page's own origin and resumes after its last event, and two files
// dropped on File Drop travel through the native command, scope first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import {
  SCREEN_TIMEOUT_MS,
  SCREENS,
  connectAndSignIn,
  forgetRefreshToken,
  privateFolders,
  screenshot,
  shown,
  startDesktop,
  startService,
} from '../harness.js';

// The first reconnection waits 1 s; allow for a loaded machine on top.
const RECONNECT_TIMEOUT_MS = 30_000;

const control = (service, name, body) => service.control(`knowledge/${name}`, body);

test('the window resumes its knowledge-event socket and uploads a two-file drop', { timeout: 180_000 }, async () => {
  const service = await startService();
  const { driver, stop } = await startDesktop({ env: privateFolders() });
  try {
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);

    await driver.wait(
      async () => (await control(service, 'sockets')).some((s) => s.open && s.authenticate),
      SCREEN_TIMEOUT_MS,
      'no authenticated knowledge-event socket',
    );
    const [socket] = await control(service, 'sockets');
    assert.equal(socket.origin, 'app://localhost');
    assert.equal(socket.url, '/v1/knowledge/events');
    assert.deepEqual(Object.keys(socket.authenticate), ['type', 'request_id', 'access_token', 'after_id']);
    assert.equal(socket.authenticate.after_id, 0);
    assert.equal(socket.user, 'ada@example.test');

    await control(service, 'events', { count: 2 });
    await control(service, 'drop', {});
    await driver.wait(
      async () => (await control(service, 'sockets')).some((s) => s.open && s.authenticate?.after_id === 2),
      RECONNECT_TIMEOUT_MS,
      'the reconnection did not resume after event 2',
    );

    await driver.executeScript("window.location.hash = '#/file-drop';");
    const zone = await shown(driver, '.file-drop-uploader .drop-zone');
    await screenshot(driver, 'desktop-file-drop-idle.png');
    await driver.executeScript(
      `const zone = arguments[0];
       const data = new DataTransfer();
       data.items.add(new File(['# One\\n'], 'one.md', { type: 'text/markdown' }));
       data.items.add(new File(['two'], 'two.txt', { type: '' }));
       zone.dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: data }));
       zone.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));`,
      zone,
    );
    await driver.wait(async () => (await zone.getText()) === '2 files selected', SCREEN_TIMEOUT_MS, 'no selection');
    await driver.findElement(By.css('.file-drop-actions button[type="submit"]')).click();
    await shown(driver, '.batch-status');
    await screenshot(driver, 'desktop-file-drop-following.png');
    await shown(driver, '.batch-status.completed');

    const [drop] = await control(service, 'file-drops');
    assert.deepEqual(
      drop.parts.map((p) => [p.name, p.filename ?? null, p.type ?? null]),
      [
        ['scope', null, null],
        ['destination_path', null, null],
        ['idempotency_key', null, null],
        ['files', 'one.md', 'text/markdown'],
        ['files', 'two.txt', 'application/octet-stream'],
      ],
    );
    assert.deepEqual(
      drop.parts.slice(0, 2).map((p) => p.value),
      ['private', '~/raw'],
    );

    // A second upload of the same selection whose second file fails.
    await control(service, 'file-drops', {
      script: ['queued', { status: 'partial_failed', files: [{}, { status: 'failed', error: 'Unsupported file type' }] }],
    });
    await driver.findElement(By.css('.file-drop-actions button[type="submit"]')).click();
    const failed = await shown(driver, '.batch-status.partial_failed');
    assert.equal(await failed.findElement(By.css('.batch-status-header')).getText(), 'Partial Failed');
    await screenshot(driver, 'desktop-file-drop-partial-failure.png');
  } finally {
    await forgetRefreshToken(driver);
    await stop();
    service.stop();
  }
});

// Names a user's disk, or a crafted drop, can hold. The program's quoting leaves only CR and
// LF changed (to "_"); everything else reaches the service as it is.
const HOSTILE_NAMES = [
  '../../etc/passwd',
  'a/b.txt',
  'say "hi".txt',
  'cr\rx.txt',
  'lf\nx.txt',
  '\u202Egnp.exe',
  `${'\u00e9'.repeat(496)}.txt`,
  'back\\slash\\',
  'bell\u0007del\u007f.txt',
];

test('a drop of files with hostile names uploads through the native command', { timeout: 180_000 }, async () => {
  const service = await startService();
  const { driver, stop } = await startDesktop({ env: privateFolders() });
  try {
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);
    await control(service, 'file-drops', { script: ['completed'] });
    await driver.executeScript("window.location.hash = '#/file-drop';");
    const zone = await shown(driver, '.file-drop-uploader .drop-zone');
    await driver.executeScript(
      `const [zone, names] = arguments;
       const data = new DataTransfer();
       for (const name of names) data.items.add(new File(['x'], name, { type: 'text/plain' }));
       zone.dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: data }));
       zone.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));`,
      zone,
      HOSTILE_NAMES,
    );
    await driver.wait(
      async () => (await zone.getText()) === `${HOSTILE_NAMES.length} files selected`,
      SCREEN_TIMEOUT_MS,
      'no selection',
    );
    await driver.findElement(By.css('.file-drop-actions button[type="submit"]')).click();
    await shown(driver, '.batch-status.completed');
    assert.equal((await driver.findElements(By.css('.file-drop-uploader .error-banner'))).length, 0);
    await screenshot(driver, 'desktop-file-drop-hostile-names.png');

    const [drop] = await control(service, 'file-drops');
    assert.deepEqual(
      drop.parts.filter((p) => p.name === 'files').map((p) => p.filename),
      HOSTILE_NAMES.map((name) => name.replace(/[\r\n]/g, '_')),
    );
  } finally {
    await forgetRefreshToken(driver);
    await stop();
    service.stop();
  }
});
