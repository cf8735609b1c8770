// Names from the service that would lie when drawn as they are: a right-to-left override turns
// "\u202Egnp.exe" into "exe.png", and control characters draw as nothing or break the line.
// Every screen that shows such a name shows each control as its escape instead.
import type { Locator, Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { signIn } from './support/session';

// eslint-disable-next-line no-control-regex
const RAW_CONTROL = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/;

const LYING_ASSET = '\u202Egnp.exe';
const LYING_DOCUMENT = 'plan\u2067\u0007.md';
const LYING_TITLE = 'Budget\u202E\u000Afdp';

async function drawnWithoutControls(locator: Locator): Promise<string> {
  const text = (await locator.textContent()) ?? '';
  expect(text).not.toMatch(RAW_CONTROL);
  return text;
}

const areas = (page: Page) => page.getByRole('region', { name: 'File areas' });
const preview = (page: Page) => page.getByRole('region', { name: 'Document preview' });

test('the tree, the preview and its download show controls in names as escapes', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await fakeService.control('knowledge/seed', {
    documents: [{ path: `~/raw/${LYING_DOCUMENT}`, title: LYING_TITLE, content: '# Plan\n' }],
    assets: [{ path: `~/raw/${LYING_ASSET}`, contentType: 'application/octet-stream', text: 'MZ' }],
  });
  await signIn(page, appUrl, fakeService);
  await page.goto(`${appUrl}/files`);
  await areas(page).getByRole('button', { name: 'Private', exact: true }).click();
  await areas(page).getByRole('button', { name: 'raw', exact: true }).click();

  const labels = areas(page).locator('.file-area-label');
  await expect(labels.filter({ hasText: 'gnp.exe' })).toHaveText('\\u202Egnp.exe');
  await expect(labels.filter({ hasText: 'plan' })).toHaveText('plan\\u2067\\u0007.md');
  for (const label of await labels.all()) await drawnWithoutControls(label);
  const assetRow = areas(page).locator('.file-area-leaf').filter({ hasText: 'gnp.exe' });
  expect(await assetRow.getAttribute('title')).toBe('~/raw/\\u202Egnp.exe');
  await page.screenshot({ path: artifactPath('hostile-names-tree.png') });

  // The name sent back is the service's own: the asset opens and downloads.
  await assetRow.click();
  const heading = preview(page).locator('.file-browser-header h1');
  await expect(heading).toHaveText('\\u202Egnp.exe');
  await drawnWithoutControls(preview(page).locator('.file-browser-header'));
  const download = page.waitForEvent('download');
  await preview(page).getByRole('button', { name: 'Download', exact: true }).click();
  const saved = (await download).suggestedFilename();
  expect(saved).not.toMatch(RAW_CONTROL);
  expect(saved).toContain('u202Egnp.exe');

  await areas(page).locator('.file-area-leaf').filter({ hasText: 'plan' }).click();
  await expect(heading).toHaveText('Budget\\u202E\\u000Afdp');
  await drawnWithoutControls(preview(page).locator('.file-browser-header'));
  await page.screenshot({ path: artifactPath('hostile-names-preview.png') });
});

test('the reader, change cards and attachment chips show controls in names as escapes', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await fakeService.control('knowledge/seed', {
    documents: [{ path: `docs/${LYING_DOCUMENT}`, title: LYING_TITLE, content: '# Plan\n' }],
  });
  await fakeService.control('chat/conversations', {
    conversations: [
      {
        title: 'Changes',
        messages: [
          { role: 'user', content: 'Change it' },
          {
            role: 'assistant',
            content: 'Changed one file.',
            activities: [{ type: 'file_change', action: 'changed', path: `docs/${LYING_DOCUMENT}` }],
          },
        ],
      },
    ],
  });
  await signIn(page, appUrl, fakeService);
  const sidebar = page.locator('.sidebar-chat-section');
  const group = sidebar.getByRole('button', { name: 'Conversations', exact: true });
  if ((await group.getAttribute('aria-expanded')) !== 'true') await group.click();
  await sidebar.locator('.conversation-item').filter({ hasText: 'Changes' }).first().click();

  const card = page.locator('.message-list .change-card');
  await expect(card.locator('.change-card-path')).toHaveText('docs/plan\\u2067\\u0007.md');
  await drawnWithoutControls(card);
  await card.click();
  const reader = page.getByRole('region', { name: 'Document reader' });
  await expect(reader.locator('.document-reader-title')).toHaveText('Budget\\u202E\\u000Afdp');
  await drawnWithoutControls(reader.locator('.document-reader-header'));

  // Printing titles the print window the same way.
  const popupEvent = page.waitForEvent('popup');
  await reader.getByRole('button', { name: 'Print page' }).click();
  const popup = await popupEvent;
  await expect(popup.frameLocator('iframe').getByRole('heading', { name: 'Plan' })).toBeVisible();
  expect(await popup.title()).toBe('Budget\\u202E\\u000Afdp');
  expect(await popup.locator('iframe').getAttribute('title')).toBe('Budget\\u202E\\u000Afdp');
  expect(await popup.frameLocator('iframe').locator('title').textContent()).toBe('Budget\\u202E\\u000Afdp');
  await popup.close();

  // A chip shows the file's name the same way.
  await page.locator('.composer textarea').evaluate((element, name) => {
    const data = new DataTransfer();
    data.items.add(new File(['notes'], name, { type: 'text/plain' }));
    for (const type of ['dragenter', 'dragover', 'drop'])
      element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
  }, '\u202Etxt.exe');
  const chip = page.locator('.composer-attachment-chip');
  await expect(chip.locator('strong')).toHaveText('\\u202Etxt.exe');
  await drawnWithoutControls(chip);
  await page.screenshot({ path: artifactPath('hostile-names-reader.png') });
});
