// Hostile answers and documents in the real window: a fixed box with the highest z-index stays
// inside the answer or document that carries it, and a document nested ten thousand levels
// deep leaves the page answering.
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

const OVERLAY =
  '<div style="position: fixed; top: 0; left: 0; width: 100vw; height: 100vh; z-index: 2147483647; background: red">Sign in again</div>';
const READER = 'section.document-reader-pane.is-open';
const COMPOSER = 'textarea[aria-label="Ask Murtavine"]';

const waitFor = (driver, check, message) => driver.wait(check, SCREEN_TIMEOUT_MS, message);

async function openChat(driver, title) {
  await waitFor(
    driver,
    () =>
      driver.executeScript(
        `const b = [...document.querySelectorAll('.conversation-group-button')].find((e) => e.textContent === 'Conversations');
         if (!b) return false; if (b.getAttribute('aria-expanded') !== 'true') b.click();
         const row = [...document.querySelectorAll('.conversation-item')].find((e) => e.textContent.includes(arguments[0]));
         if (!row) return false; row.click(); return true;`,
        title,
      ),
    `no chat ${title}`,
  );
}

async function openSource(driver, title) {
  await waitFor(
    driver,
    () =>
      driver.executeScript(
        `for (const d of document.querySelectorAll('.message-list .source-block')) d.open = true;
         const c = [...document.querySelectorAll('.message-list .source-card')].find((e) => e.textContent.includes(arguments[0]));
         if (!c) return false; c.click(); return true;`,
        title,
      ),
    `no source ${title}`,
  );
}

// What the window shows at the composer's middle, and whether a real click there types into it.
async function assertComposerOnTop(driver) {
  const field = await shown(driver, COMPOSER);
  const topmost = await driver.executeScript(
    `const el = document.querySelector(arguments[0]); const r = el.getBoundingClientRect();
     const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
     return el.contains(at) ? 'composer' : at ? at.outerHTML.slice(0, 80) : 'nothing';`,
    COMPOSER,
  );
  assert.equal(topmost, 'composer');
  await field.click();
  await field.sendKeys('still mine');
  await waitFor(driver, async () => (await field.getAttribute('value')).endsWith('still mine'), 'the click did not reach the composer');
  await field.clear();
}

test('a fixed full-window box in an answer or a document stays inside it', { timeout: 240_000 }, async () => {
  const service = await startService();
  await service.control('knowledge/seed', {
    documents: [{ path: 'docs/overlay.md', title: 'Overlay doc', content: `# Overlay doc\n\n${OVERLAY}\n` }],
  });
  await service.control('chat/conversations', {
    conversations: [
      {
        title: 'Overlay answer',
        messages: [
          { role: 'user', content: 'Hello' },
          {
            role: 'assistant',
            content: `Before the box [1]\n\n${OVERLAY}\n\nAfter the box`,
            citations: [{ type: 'murtavine_document', path: 'docs/overlay.md', title: 'Overlay doc', citation_index: 1 }],
          },
        ],
      },
    ],
  });
  const { driver, stop } = await startDesktop({ env: privateFolders() });
  try {
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);
    await driver.manage().window().setRect({ width: 1100, height: 760 });
    await openChat(driver, 'Overlay answer');
    await shown(driver, '.message-list .message-content div[style]');
    await screenshot(driver, 'desktop-hostile-answer-box.png');
    await assertComposerOnTop(driver);

    await openSource(driver, 'Overlay doc');
    await shown(driver, `${READER} .message-content div[style]`);
    await screenshot(driver, 'desktop-hostile-document-box.png');
    await assertComposerOnTop(driver);
  } finally {
    await forgetRefreshToken(driver).catch(() => {});
    await stop();
    service.stop();
  }
});

test('a document of ten thousand nested quotes opens and the page still answers', { timeout: 240_000 }, async () => {
  const service = await startService();
  await service.control('knowledge/seed', {
    documents: [{ path: 'docs/deep.md', title: 'Deep quote', content: '>'.repeat(10_000) + ' deep' }],
  });
  await service.control('chat/conversations', {
    conversations: [
      {
        title: 'Deep chat',
        messages: [
          { role: 'user', content: 'Where?' },
          {
            role: 'assistant',
            content: 'See the deep quote [1].',
            citations: [{ type: 'murtavine_document', path: 'docs/deep.md', title: 'Deep quote', citation_index: 1 }],
          },
        ],
      },
    ],
  });
  const { driver, stop } = await startDesktop({ env: privateFolders() });
  try {
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);
    await openChat(driver, 'Deep chat');
    await openSource(driver, 'Deep quote');
    await shown(driver, `${READER} .message-content blockquote`);
    // A script call after the document drew: the page is not stuck in it.
    const seen = await driver.executeScript(
      `return { text: document.querySelector(arguments[0]).textContent.includes('deep'),
                composer: !!document.querySelector(arguments[1]) };`,
      `${READER} .message-content`,
      COMPOSER,
    );
    assert.deepEqual(seen, { text: true, composer: true });
    await screenshot(driver, 'desktop-hostile-deep-quote.png');
    assert.equal(await driver.findElements(By.css('.route-error')).then((l) => l.length), 0);
  } finally {
    await forgetRefreshToken(driver).catch(() => {});
    await stop();
    service.stop();
  }
});
