// The chat session socket from the real program's window: it connects from the page's own
// origin, authenticates, and a dropped connection shows the connection-lost banner until the
// service acknowledges the reconnection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import {
  SCREENS,
  SCREEN_TIMEOUT_MS,
  connectAndSignIn,
  forgetRefreshToken,
  privateFolders,
  shown,
  startDesktop,
  startService,
} from '../harness.js';

const BANNER = '.connection-lost-banner';
// The first reconnection waits 5 s; allow for a loaded machine on top.
const RECONNECT_TIMEOUT_MS = 30_000;

const control = (service, name, body) => service.control(`chat/${name}`, body);

test('the window opens the chat session socket and shows the banner while it reconnects', { timeout: 180_000 }, async () => {
  const service = await startService();
  const { driver, stop } = await startDesktop({ env: privateFolders() });
  try {
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);

    await driver.wait(
      async () => (await control(service, 'frames')).some((s) => s.open && s.frames.length > 0),
      SCREEN_TIMEOUT_MS,
      'no authenticated session socket',
    );
    const [socket] = await control(service, 'frames');
    assert.equal(socket.origin, 'app://localhost');
    assert.equal(socket.url, '/v1/chat-stream');
    assert.deepEqual(
      socket.frames.map((f) => [f.type, Object.keys(f)]),
      [['authenticate', ['type', 'request_id', 'access_token']]],
    );

    await control(service, 'drop', {});
    const banner = await shown(driver, BANNER);
    const text = await banner.getText();
    assert.match(text, /^Connection Lost, trying to reconnect in [0-5]s$/);
    assert.equal(await banner.getAttribute('role'), 'status');
    await driver.wait(
      async () => (await driver.findElements(By.css(BANNER))).length === 0,
      RECONNECT_TIMEOUT_MS,
      'the banner stayed after the reconnection',
    );
    assert.deepEqual(await control(service, 'sockets'), { open: 1 });
  } finally {
    await forgetRefreshToken(driver);
    await stop();
    service.stop();
  }
});
