// Hostile content from the service: nesting thousands of levels deep and boxes that try to
// draw over the window stay inside the answer or document that carries them.
import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { signIn } from './support/session';

const LEVELS = 10_000;
const NESTED: Array<[string, string]> = [
  ['div', '<div>'.repeat(LEVELS) + 'deep'],
  ['quote', '>'.repeat(LEVELS) + ' deep'],
  ['dash', '- '.repeat(LEVELS) + 'deep'],
  ['star', '* '.repeat(LEVELS) + 'deep'],
  ['emphasis', '*'.repeat(LEVELS) + 'deep' + '*'.repeat(LEVELS)],
  ['bracket', '['.repeat(LEVELS) + 'deep' + ']'.repeat(LEVELS)],
];
const DEEP_QUOTE_DOC = '~/raw/deep-quote.md';
const OVERLAY =
  '<div style="position: fixed; top: 0; left: 0; width: 100vw; height: 100vh; z-index: 2147483647; background: red">Sign in again</div>';

const sidebar = (page: Page) => page.locator('.sidebar-chat-section');
async function openChat(page: Page, title: string) {
  const group = sidebar(page).getByRole('button', { name: 'Conversations', exact: true });
  if ((await group.getAttribute('aria-expanded')) !== 'true') await group.click();
  await sidebar(page).locator('.conversation-item').filter({ hasText: title }).first().click();
}
const composer = (page: Page) => page.getByRole('textbox', { name: 'Ask Murtavine' });

/** The composer is what the window shows at its middle, and a real click there types into it. */
async function composerIsOnTop(page: Page) {
  const box = composer(page);
  await expect(box).toBeVisible();
  const topmost = await box.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
  });
  expect(topmost).toBe(true);
  const r = (await box.boundingBox())!;
  await page.mouse.click(r.x + r.width / 2, r.y + r.height / 2);
  await page.keyboard.type('still mine');
  await expect(box).toHaveValue(/still mine$/);
  await box.fill('');
}

test('answers and a document nested ten thousand levels deep leave the screen working', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  test.setTimeout(240_000);
  await page.setViewportSize({ width: 1280, height: 800 });
  await fakeService.control('knowledge/seed', {
    documents: [{ path: DEEP_QUOTE_DOC, title: 'Deep quote', content: '>'.repeat(LEVELS) + ' deep' }],
  });
  await fakeService.control('chat/conversations', {
    conversations: [
      {
        title: 'Deep answers',
        messages: [
          { role: 'user', content: 'Show me' },
          ...NESTED.map(([, content]) => ({ role: 'assistant', content })),
          {
            role: 'assistant',
            content: 'A plain answer after them, citing the deep quote [1].',
            citations: [
              { type: 'murtavine_document', path: DEEP_QUOTE_DOC, title: 'Deep quote', citation_index: 1 },
            ],
          },
        ],
      },
    ],
  });
  await signIn(page, appUrl, fakeService);
  await openChat(page, 'Deep answers');

  const answers = page.locator('.message-list article.message.assistant');
  await expect(answers.filter({ hasText: 'A plain answer after them' })).toBeVisible({ timeout: 120_000 });
  await expect(answers).toHaveCount(NESTED.length + 1);
  // Each deep answer is drawn, its deepest words shown at a bounded depth.
  // Each deep answer is drawn, its deepest words shown at a bounded depth.
  const depths = await answers.evaluateAll((list) =>
    list.map((answer) => {
      const content = answer.querySelector('.message-content');
      let depth = 0;
      const walk: Array<[Element, number]> = content ? [[content, 0]] : [];
      while (walk.length > 0) {
        const [el, d] = walk.pop()!;
        depth = Math.max(depth, d);
        for (const child of Array.from(el.children)) walk.push([child, d + 1]);
      }
      return { depth, deep: content?.textContent?.includes('deep') ?? false };
    }),
  );
  for (const { depth, deep } of depths) {
    expect(deep).toBe(true);
    expect(depth).toBeLessThan(200);
  }
  await composerIsOnTop(page);

  // The document opens beside the chat from the citation, bounded the same way.
  const block = answers.filter({ hasText: 'A plain answer after them' }).locator('.source-block');
  await block.locator('summary').click();
  await block.locator('.source-card').filter({ hasText: 'Deep quote' }).click();
  const reader = page.getByRole('region', { name: 'Document reader' });
  await expect(reader.locator('.message-content blockquote').first()).toBeVisible({ timeout: 120_000 });
  await expect(reader.locator('.message-content')).toContainText('deep');
  await composerIsOnTop(page);
  await page.screenshot({ path: artifactPath('hostile-deep-nesting.png') });
});

test('a fixed full-window box in an answer stays inside it: the composer stays on top and takes a click', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1100, height: 760 });
  await fakeService.control('chat/conversations', {
    conversations: [
      {
        title: 'Overlay answer',
        messages: [
          { role: 'user', content: 'Hello' },
          { role: 'assistant', content: `Before the box\n\n${OVERLAY}\n\nAfter the box` },
        ],
      },
    ],
  });
  await signIn(page, appUrl, fakeService);
  await openChat(page, 'Overlay answer');
  await expect(page.getByText('Sign in again')).toBeVisible();
  await composerIsOnTop(page);
  await page.screenshot({ path: artifactPath('hostile-fixed-box.png') });
});
