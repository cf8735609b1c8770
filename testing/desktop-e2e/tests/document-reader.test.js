// The document reader beside the chat in the real program's window: a Markdown document from a
// citation, a folder's explorer and a PDF asset from file cards, full screen, and a citation
// whose address is no web link, which opens nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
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

const READER = 'section.document-reader-pane.is-open';

const waitFor = (driver, check, message) => driver.wait(check, SCREEN_TIMEOUT_MS, message);

// Clicks through the page: rows are drawn again as the list changes.
const clickWhere = (driver, css, text, message) =>
  waitFor(
    driver,
    () =>
      driver.executeScript(
        `const b = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1]) && !e.disabled);
         if (!b) return false; b.click(); return true;`,
        css,
        text,
      ),
    message,
  );

const readerText = (driver) =>
  driver.executeScript(`return document.querySelector(arguments[0])?.innerText ?? '';`, READER);

test('the reader shows a document, a folder and a PDF beside the chat; a script address opens nothing', { timeout: 240_000 }, async () => {
  const service = await startService();
  await service.control('knowledge/seed', {
    documents: [{ path: 'docs/guide.md', title: 'Guide', content: '# Guide\n\nRead this first.\n' }],
  });
  await service.control('chat/conversations', {
    conversations: [
      {
        title: 'Reader chat',
        messages: [
          { role: 'user', content: 'Where?' },
          {
            role: 'assistant',
            content: 'See the guide [1] and the bad link [2].',
            citations: [
              { type: 'murtavine_document', path: 'docs/guide.md', title: 'Guide', citation_index: 1 },
              { url: 'javascript:alert(1)', title: 'Bad link', citation_index: 2 },
            ],
            activities: [
              { type: 'file_change', action: 'changed', path: '~/raw/report.pdf', kind: 'file_asset', content_type: 'application/pdf' },
              { type: 'file_change', action: 'changed', path: '~/raw', kind: 'folder' },
            ],
          },
        ],
      },
    ],
  });
  const { driver, stop } = await startDesktop({ env: privateFolders() });
  try {
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);
    await waitFor(
      driver,
      () =>
        driver.executeScript(
          `const b = [...document.querySelectorAll('.conversation-group-button')].find((e) => e.textContent === 'Conversations');
           if (!b) return false; if (b.getAttribute('aria-expanded') !== 'true') b.click(); return true;`,
        ),
      'no conversations group',
    );
    await clickWhere(driver, '.conversation-item', 'Reader chat', 'no chat row');
    await waitFor(
      driver,
      () =>
        driver.executeScript(
          `const d = document.querySelector('.message-list .source-block'); if (!d) return false; d.open = true; return true;`,
        ),
      'no sources',
    );

    await clickWhere(driver, '.message-list .source-card', 'Guide', 'no guide source');
    await waitFor(driver, async () => (await readerText(driver)).includes('Read this first.'), 'the guide did not open');
    await screenshot(driver, 'desktop-reader-document.png');

    await (await shown(driver, `${READER} button[aria-label="Fullscreen"]`)).click();
    const size = await driver.executeScript(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return [r.left, r.top, r.width === innerWidth, r.height === innerHeight];`,
      READER,
    );
    assert.deepEqual(size, [0, 0, true, true]);
    await screenshot(driver, 'desktop-reader-fullscreen.png');
    await (await shown(driver, `${READER} button[aria-label="Exit fullscreen"]`)).click();

    await clickWhere(driver, '.message-list .change-card[title="~/raw"]', '', 'no folder card');
    await shown(driver, `${READER} section[aria-label="Folder contents for ~/raw"] button.folder-explorer-row`);
    await screenshot(driver, 'desktop-reader-folder.png');

    await clickWhere(driver, '.message-list .change-card', 'report.pdf', 'no PDF card');
    const frame = await shown(driver, `${READER} iframe.document-preview-pdf`);
    assert.match(await frame.getAttribute('src'), /^blob:/);
    assert.equal(await frame.getAttribute('title'), 'report.pdf');
    await screenshot(driver, 'desktop-reader-pdf.png');

    // The answer's link is no web address: it is never handed to the opener and the page stays.
    const before = await driver.getCurrentUrl();
    await clickWhere(driver, '.message-list .source-card', 'Bad link', 'no bad link source');
    await waitFor(
      driver,
      async () => (await readerText(driver)).includes('This citation cannot be opened in Murtavine.'),
      'the bad link did not show its error',
    );
    assert.equal(await driver.getCurrentUrl(), before);
  } finally {
    await forgetRefreshToken(driver).catch(() => {});
    await stop();
    service.stop();
  }
});
