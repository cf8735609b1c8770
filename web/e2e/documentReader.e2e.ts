import type { Page } from '@playwright/test';
import { expect, test, type FakeService } from './support/fixtures';
import { signIn } from './support/session';
import { requests } from './support/requestLog';

const documentReads = async (fake: FakeService, path?: string) =>
  (await requests(fake)).filter(
    (r) =>
      r.method === 'GET' &&
      r.path.startsWith('/knowledge/documents/') &&
      (path === undefined || decodeURIComponent(r.path.slice('/knowledge/documents/'.length)) === path),
  );
const treeReads = async (fake: FakeService) =>
  (await requests(fake)).filter((r) => r.path === '/knowledge/tree');

const PNG_BASE64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

const cite = (path: string, title: string, index = 1) => ({
  type: 'murtavine_document',
  path,
  title,
  content: 'quoted',
  citation_index: index,
});

async function seed(fake: FakeService, conversations: Array<Record<string, unknown>>) {
  await fake.control('knowledge/seed', {
    documents: [
      { path: 'docs/a.md', title: 'Doc A', content: '# Doc A\n\nFirst document.\n' },
      { path: 'docs/b.md', title: 'Doc B', content: '# Doc B\n' },
      { path: 'docs/c.md', title: 'Doc C', content: '# Doc C\n' },
      { path: 'docs/faq.md', title: 'FAQ', content: '# FAQ\n\nAnswers.\n' },
      {
        path: 'docs/guide/intro.md',
        title: 'Intro',
        content: '# Intro\n\nSee [[../faq.md#top]], [[#top]] and [[../../../x.md]].\n',
      },
      { path: 'docs/q3%2520plan.md', title: 'Q3 plan', content: '# Q3 plan\n' },
    ],
    assets: [{ path: 'docs/guide/pic.png', contentType: 'image/png', base64: PNG_BASE64 }],
  });
  await fake.control('chat/conversations', { conversations });
}

const answer = (content: string, extra: Record<string, unknown>) => [
  { role: 'user', content: 'Where is it?' },
  { role: 'assistant', content, ...extra },
];

const sidebar = (page: Page) => page.locator('.sidebar-chat-section');
async function openChat(page: Page, title: string) {
  const group = sidebar(page).getByRole('button', { name: 'Conversations', exact: true });
  if ((await group.getAttribute('aria-expanded')) !== 'true') await group.click();
  await sidebar(page).locator('.conversation-item').filter({ hasText: title }).first().click();
}
const reader = (page: Page) => page.getByRole('region', { name: 'Document reader' });
/** The source cards of the answer that holds the text, once that chat's history has loaded. */
const sources = async (page: Page, answerText: string) => {
  const block = page
    .locator('.message-list article.message.assistant')
    .filter({ hasText: answerText })
    .locator('.source-block');
  if (!(await block.evaluate((el) => (el as HTMLDetailsElement).open)))
    await block.locator('summary').click();
  return block.locator('.source-card');
};

test('a citation opens its document beside the chat; later opens replace it only when they answer', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await seed(fakeService, [
    {
      title: 'Sources',
      messages: answer('Here [1] [2] [3] [4].', {
        citations: [
          cite('workspace/acme/docs/a.md', 'Doc A'),
          cite('docs/b.md', 'Doc B', 2),
          cite('docs/c.md', 'Doc C', 3),
          cite('docs/q3%2520plan.md', 'Q3 plan', 4),
        ],
      }),
    },
  ]);
  await signIn(page, appUrl, fakeService);
  await openChat(page, 'Sources');
  const cards = await sources(page, 'Here');

  await cards.nth(0).click();
  await expect(reader(page).getByRole('heading', { name: 'Doc A', level: 2 })).toBeVisible();
  await expect(reader(page).locator('.document-reader-target')).toHaveText('workspace/acme/docs/a.md');
  await expect(reader(page).locator('.document-reader-markdown')).toContainText('First document.');
  expect((await documentReads(fakeService)).map((r) => decodeURIComponent(r.path))).toEqual([
    '/knowledge/documents/workspace/acme/docs/a.md',
    '/knowledge/documents/docs/a.md',
  ]);
  await page.screenshot({ path: artifactPath('reader-document.png') });

  // B answers late; C is opened meanwhile and wins; A stays until C arrives.
  await fakeService.control('knowledge/faults', { path: 'docs/b.md', ms: 1500, times: 1 });
  await cards.nth(1).click();
  await expect(reader(page).getByRole('heading', { name: 'Doc A', level: 2 })).toBeVisible();
  await cards.nth(2).click();
  await expect(reader(page).getByRole('heading', { name: 'Doc C', level: 2 })).toBeVisible();
  await expect.poll(async () => (await documentReads(fakeService, 'docs/b.md')).length).toBe(1);
  await page.waitForTimeout(1600);
  await expect(reader(page).getByRole('heading', { name: 'Doc C', level: 2 })).toBeVisible();

  // Encoded twice in the answer: accepted and read as written.
  await cards.nth(3).click();
  await expect(reader(page).getByRole('heading', { name: 'Q3 plan', level: 2 })).toBeVisible();
});

test('links inside a document resolve against its folder; unsafe ones read nothing', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await seed(fakeService, [
    {
      title: 'Guide',
      messages: answer('The guide [1].', { citations: [cite('docs/guide/intro.md', 'Intro')] }),
    },
  ]);
  await signIn(page, appUrl, fakeService);
  await openChat(page, 'Guide');
  await (await sources(page, 'The guide')).first().click();
  const body = reader(page).locator('.document-reader-markdown');
  await expect(body).toContainText('See');

  await body.getByText('#top', { exact: true }).click();
  await expect.poll(async () => (await documentReads(fakeService, 'docs/guide/intro.md')).length).toBe(2);
  await expect(reader(page).getByRole('heading', { name: 'Intro', level: 2 })).toBeVisible();

  const before = (await requests(fakeService)).length;
  await body.getByText('../../../x.md', { exact: true }).click();
  await expect(reader(page).getByRole('alert')).toHaveText('This reference cannot be opened in Murtavine.');
  expect((await requests(fakeService)).length).toBe(before);

  await (await sources(page, 'The guide')).first().click();
  await reader(page).locator('.document-reader-markdown').getByText('../faq.md').click();
  await expect(reader(page).getByRole('heading', { name: 'FAQ', level: 2 })).toBeVisible();
  await expect(reader(page).locator('.document-reader-target')).toHaveText('../faq.md#top');
});

test('file cards: an image opens without a tree listing, a folder opens its explorer and a document from it', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await seed(fakeService, [
    {
      title: 'Changes',
      messages: answer('Changed two things.', {
        activities: [
          {
            type: 'file_change',
            action: 'created',
            path: 'docs/guide/pic.png',
            kind: 'file_asset',
            content_type: 'image/png',
          },
          { type: 'file_change', action: 'changed', path: 'docs/guide', kind: 'folder' },
        ],
      }),
    },
  ]);
  await signIn(page, appUrl, fakeService);
  await openChat(page, 'Changes');
  const cards = page.locator('.message-list .change-card');

  await cards.filter({ hasText: 'pic.png' }).click();
  const image = page.getByRole('region', { name: 'File preview' }).getByRole('img', { name: 'pic.png' });
  await expect(image).toBeVisible();
  expect(await image.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(1);
  expect(await treeReads(fakeService)).toEqual([]);

  await page.locator('.message-list .change-card[title="docs/guide"]').click();
  const explorer = page.getByRole('region', { name: 'Folder contents for docs/guide' });
  await expect(explorer.getByRole('button', { name: 'intro.md' })).toBeVisible();
  await expect(explorer.getByRole('button', { name: 'pic.png' })).toHaveCount(0);
  await expect(explorer.getByTitle('docs/guide/pic.png')).toBeVisible();
  await page.screenshot({ path: artifactPath('reader-folder.png') });
  await explorer.getByRole('button', { name: 'intro.md' }).click();
  await expect(reader(page).getByRole('heading', { name: 'Intro', level: 2 })).toBeVisible();
});

test('full screen covers the window; print and download use the shown title', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await seed(fakeService, [
    {
      title: 'Two docs',
      messages: answer('Both answers [1] [2].', {
        citations: [cite('docs/a.md', 'Doc A'), cite('docs/b.md', 'Doc B', 2)],
      }),
    },
  ]);
  await signIn(page, appUrl, fakeService);
  await openChat(page, 'Two docs');
  await (await sources(page, 'Both answers')).first().click();
  await reader(page).getByRole('button', { name: 'Fullscreen' }).click();
  const box = await reader(page).boundingBox();
  expect(box).toEqual({ x: 0, y: 0, width: 1280, height: 800 });
  await expect(page.getByRole('separator', { name: 'Resize document reader' })).toHaveCount(0);
  await page.screenshot({ path: artifactPath('reader-fullscreen.png') });

  const download = page.waitForEvent('download');
  await reader(page).getByRole('button', { name: 'Download file' }).click();
  expect((await download).suggestedFilename()).toBe('Doc A.md');
  const popupEvent = page.waitForEvent('popup');
  await reader(page).getByRole('button', { name: 'Print page' }).click();
  const popup = await popupEvent;
  await expect(popup.frameLocator('iframe').getByRole('heading', { name: 'Doc A' })).toBeVisible();
  await popup.close();

  await reader(page).getByRole('button', { name: 'Exit fullscreen' }).click();
  await (await sources(page, 'Both answers')).nth(1).click();
  await expect(reader(page).getByRole('heading', { name: 'Doc B', level: 2 })).toBeVisible();
  await expect(page.getByRole('separator', { name: 'Resize document reader' })).toHaveCount(1);
});

test('each chat keeps its reader; a foreign change re-reads once for both; sign-out clears', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await seed(fakeService, [
    {
      title: 'First chat',
      messages: answer('First answer [1].', { citations: [cite('docs/a.md', 'Doc A')] }),
    },
    {
      title: 'Second chat',
      messages: answer('Second answer [1].', { citations: [cite('docs/a.md', 'Doc A')] }),
    },
    {
      title: 'Third chat',
      messages: answer('Third answer [1].', { citations: [cite('docs/faq.md', 'FAQ')] }),
    },
  ]);
  await signIn(page, appUrl, fakeService);
  await openChat(page, 'First chat');
  await (await sources(page, 'First answer')).first().click();
  await expect(reader(page).getByRole('heading', { name: 'Doc A', level: 2 })).toBeVisible();
  await openChat(page, 'Second chat');
  await expect(reader(page)).toHaveCount(0);
  await (await sources(page, 'Second answer')).first().click();
  await expect(reader(page).getByRole('heading', { name: 'Doc A', level: 2 })).toBeVisible();
  await openChat(page, 'Third chat');
  await (await sources(page, 'Third answer')).first().click();
  await expect(reader(page).getByRole('heading', { name: 'FAQ', level: 2 })).toBeVisible();

  const readsBefore = (await documentReads(fakeService)).length;
  await openChat(page, 'First chat');
  await expect(reader(page).getByRole('heading', { name: 'Doc A', level: 2 })).toBeVisible();
  await openChat(page, 'Third chat');
  await expect(reader(page).getByRole('heading', { name: 'FAQ', level: 2 })).toBeVisible();
  expect((await documentReads(fakeService)).length).toBe(readsBefore);

  await fakeService.control('knowledge/change', {
    path: 'docs/a.md',
    content: '# Doc A\n\nChanged elsewhere.\n',
  });
  await expect.poll(async () => (await documentReads(fakeService, 'docs/a.md')).length).toBe(3);
  await openChat(page, 'Second chat');
  await expect(reader(page).locator('.document-reader-markdown')).toContainText('Changed elsewhere.');
  await openChat(page, 'First chat');
  await expect(reader(page).locator('.document-reader-markdown')).toContainText('Changed elsewhere.');
  expect((await documentReads(fakeService, 'docs/a.md')).length).toBe(3);

  await page.locator('.profile-trigger').click();
  await page.getByRole('menuitem', { name: 'Log out' }).click();
  await page
    .getByRole('dialog', { name: 'Confirm log out' })
    .getByRole('button', { name: 'Log out' })
    .click();
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Email').fill('ada@example.test');
  await page.getByLabel('Password').fill('correct-horse');
  await page.getByRole('button', { name: 'Continue' }).click();
  await openChat(page, 'First chat');
  await expect(page.locator('.message-list .source-block')).toBeVisible();
  await expect(reader(page)).toHaveCount(0);
});

test('tables in the reader break between words; a table wider than the pane scrolls sideways', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1100, height: 760 });
  const wideRow = (word: string) => `| ${Array.from({ length: 8 }, (_, i) => `${word}${i}`).join(' | ')} |`;
  await fakeService.control('knowledge/seed', {
    documents: [
      {
        path: 'docs/plan.md',
        title: 'Plan',
        content: [
          '# Plan',
          '',
          '| Phase | Owner | Due |',
          '|---|---|---|',
          '| Private beta | Product | 15 January |',
          '| Public beta | Marketing | 12 February |',
          '| General release | Everyone | 18 March |',
          '',
          wideRow('Headline'),
          `|${'---|'.repeat(8)}`,
          wideRow('Responsibility'),
          '',
        ].join('\n'),
      },
    ],
  });
  await fakeService.control('chat/conversations', {
    conversations: [
      { title: 'Plan', messages: answer('See [1].', { citations: [cite('docs/plan.md', 'Plan')] }) },
    ],
  });
  await signIn(page, appUrl, fakeService);
  await openChat(page, 'Plan');
  await (await sources(page, 'See')).first().click();
  const markdown = reader(page).locator('.document-reader-markdown');
  await expect(markdown.locator('table')).toHaveCount(2);

  // Every word of every cell sits on one line.
  const broken = await markdown.evaluate((root) => {
    const split: string[] = [];
    for (const cell of root.querySelectorAll('th, td')) {
      const text = cell.firstChild;
      if (!text || text.nodeType !== Node.TEXT_NODE) continue;
      for (const match of (text.textContent ?? '').matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(text, match.index);
        range.setEnd(text, match.index + match[0].length);
        const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
        if (lines.size > 1) split.push(match[0]);
      }
    }
    return split;
  });
  expect(broken).toEqual([]);

  const wraps = await markdown.locator('.message-table-wrap').evaluateAll((all) =>
    all.map((wrap) => ({
      scroll: wrap.scrollWidth,
      client: wrap.clientWidth,
      right: Math.round(wrap.getBoundingClientRect().right),
      paneRight: Math.round(wrap.closest('aside, section')!.getBoundingClientRect().right),
    })),
  );
  expect(wraps[0]!.scroll).toBeLessThanOrEqual(wraps[0]!.client);
  expect(wraps[1]!.scroll).toBeGreaterThan(wraps[1]!.client);
  for (const wrap of wraps) expect(wrap.right).toBeLessThanOrEqual(wrap.paneRight);
  await page.screenshot({ path: artifactPath('reader-tables.png') });
});
