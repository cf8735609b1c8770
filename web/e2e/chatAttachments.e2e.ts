import type { Locator, Page } from '@playwright/test';
import { expect, test, type FakeService } from './support/fixtures';
import { requests } from './support/requestLog';
import { signInFromConnectScreen } from './support/session';

const framesOfType = async (fakeService: FakeService, type: string) =>
  (
    await fakeService.control<Array<{ frames: Array<Record<string, unknown>> }>>(
      'chat/frames',
      undefined,
      'GET',
    )
  ).flatMap((s) => s.frames.filter((f) => f.type === type));

/** Drops files on an element the way a file manager does: enter, over, drop. */
async function dropFiles(target: Locator, files: Array<{ name: string; text: string; type?: string }>) {
  await target.evaluate((element, given) => {
    const data = new DataTransfer();
    for (const file of given) data.items.add(new File([file.text], file.name, { type: file.type ?? '' }));
    for (const type of ['dragenter', 'dragover', 'drop']) {
      element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
    }
  }, files);
}

const chips = (page: Page) => page.locator('.composer-attachment-chip');

test.beforeEach(async ({ page, appUrl, fakeService }) => {
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fakeService);
});

test('files chosen and dropped upload once each, refusals explain themselves, and a send carries the ready ones', async ({
  page,
  fakeService,
  artifactPath,
}) => {
  await fakeService.control('chat/uploads', { refuse: ['.zip'] });
  const input = page.locator('.composer input[type="file"]');
  await expect(input).toHaveAttribute('accept', /^\.md,\.markdown,.*,\.7z,\.rar$/);
  await expect(page.getByRole('button', { name: 'Attach files' })).toBeVisible();

  await input.setInputFiles([{ name: 'plan.md', mimeType: 'text/markdown', buffer: Buffer.from('# Plan') }]);
  await dropFiles(page.locator('.chat-body'), [{ name: 'budget.csv', text: 'a,b\n1,2', type: 'text/csv' }]);
  await dropFiles(page.locator('.composer textarea'), [{ name: 'notes.txt', text: 'notes' }]);
  await expect(chips(page).filter({ hasText: 'plan.md' })).toHaveClass(/ready/);
  await expect(chips(page).filter({ hasText: 'budget.csv' })).toHaveClass(/ready/);
  await expect(chips(page).filter({ hasText: 'notes.txt' })).toHaveClass(/ready/);
  await expect(chips(page)).toHaveCount(3);
  const posts = await requests(fakeService, '/chat/uploads', 'POST');
  expect(posts).toHaveLength(3);
  expect(posts.every((p) => p.contentType?.startsWith('multipart/form-data'))).toBe(true);

  // A name off the list blocks sending until it goes; an archive the service refuses can be retried.
  await input.setInputFiles([
    { name: 'letter.rtf', mimeType: 'application/rtf', buffer: Buffer.from('x') },
    { name: 'pack.zip', mimeType: 'application/zip', buffer: Buffer.from('PK') },
  ]);
  const refused = chips(page).filter({ hasText: 'letter.rtf' });
  await expect(refused).toContainText(
    'Supported file types include text files, images, Office files, and PDFs. Archives are rejected after upload with guidance.',
  );
  await expect(refused.getByRole('button', { name: 'Retry' })).toHaveCount(0);
  const archive = chips(page).filter({ hasText: 'pack.zip' });
  await expect(archive).toContainText('pack.zip is an archive. Extract it and upload the files inside.');
  await page.getByRole('textbox', { name: 'Ask Murtavine' }).fill('Read these');
  await expect(page.getByRole('button', { name: 'Send message' })).toBeDisabled();
  await page.screenshot({ path: artifactPath('chat-attachment-chips.png') });
  await fakeService.control('chat/uploads', { refuse: [] });
  await archive.getByRole('button', { name: 'Retry' }).click();
  await expect(archive).toHaveClass(/ready/);
  await page.getByRole('button', { name: 'Remove letter.rtf' }).click();
  expect(await requests(fakeService, '/chat/uploads', 'DELETE')).toHaveLength(0);

  // Removing a ready chip deletes exactly the reference the upload answered.
  const { uploads } = await fakeService.control<{ uploads: Array<Record<string, unknown>> }>(
    'chat/uploads',
    {},
  );
  const zipRef = uploads.find((u) => u.filename === 'pack.zip');
  await page.getByRole('button', { name: 'Remove pack.zip' }).click();
  await expect.poll(async () => (await requests(fakeService, '/chat/uploads', 'DELETE')).length).toBe(1);
  const [deleted] = await requests(fakeService, '/chat/uploads', 'DELETE');
  expect(JSON.parse(deleted!.body ?? 'null')).toEqual({ ...zipRef, status: 'ready' });

  await expect(page.getByRole('button', { name: 'Send message' })).toBeEnabled();
  await page.getByRole('button', { name: 'Send message' }).click();
  const user = page.locator('.message-list article.message.user');
  await expect(user.locator('.message-attachment-chip')).toHaveText(['plan.md', 'budget.csv', 'notes.txt']);
  // The message shows before its socket has opened and sent the start.
  await expect.poll(async () => (await framesOfType(fakeService, 'start_turn')).length).toBeGreaterThan(0);
  const [start] = await framesOfType(fakeService, 'start_turn');
  const sent = ((start?.conversation as { attachments?: unknown[] } | undefined)?.attachments ?? []) as Array<
    Record<string, unknown>
  >;
  expect(sent.map((a) => a.filename)).toEqual(['plan.md', 'budget.csv', 'notes.txt']);
  expect(sent.every((a) => a.kind === 'file_asset' && a.status === 'ready')).toBe(true);
  await expect(chips(page)).toHaveCount(0);
  // Plain browser: no dictation.
  await expect(page.getByRole('button', { name: /dictation|recording/i })).toHaveCount(0);
});

// Names a user's disk, or a crafted drop, can hold; the composer uploads only listed endings,
// so each carries one.
const HOSTILE_NAMES = [
  '../../etc/passwd.txt',
  'a/b.txt',
  'say "hi".txt',
  'cr\rx.txt',
  'lf\nx.txt',
  '\u202Egnp.exe.png',
  `${'\u00e9'.repeat(498)}.csv`,
  'back\\slash\\.md',
];
// eslint-disable-next-line no-control-regex
const RAW_CONTROL = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/;

test('files with hostile names upload whole, show their controls as escapes and are sent as named', async ({
  page,
  fakeService,
  artifactPath,
}) => {
  await page
    .locator('.composer input[type="file"]')
    .setInputFiles(HOSTILE_NAMES.map((name) => ({ name, mimeType: 'text/plain', buffer: Buffer.from('x') })));
  await expect(chips(page)).toHaveCount(HOSTILE_NAMES.length);
  await expect(page.locator('.composer-attachment-chip.ready')).toHaveCount(HOSTILE_NAMES.length);
  const { uploads } = await fakeService.control<{ uploads: Array<{ filename: string }> }>('chat/uploads', {});
  expect(uploads.map((u) => u.filename).sort()).toEqual([...HOSTILE_NAMES].sort());

  const drawn = await chips(page).locator('strong').allTextContents();
  for (const text of drawn) expect(text).not.toMatch(RAW_CONTROL);
  expect(drawn).toContain('\\u202Egnp.exe.png');
  expect(drawn).toContain('cr\\u000Dx.txt');
  await page.screenshot({ path: artifactPath('chat-attachment-hostile-names.png') });

  await page.getByRole('textbox', { name: 'Ask Murtavine' }).fill('Read these');
  await page.getByRole('button', { name: 'Send message' }).click();
  await expect.poll(async () => (await framesOfType(fakeService, 'start_turn')).length).toBeGreaterThan(0);
  const [start] = await framesOfType(fakeService, 'start_turn');
  const sent = ((start?.conversation as { attachments?: unknown[] } | undefined)?.attachments ?? []) as Array<
    Record<string, unknown>
  >;
  expect(sent.map((a) => a.filename).sort()).toEqual([...HOSTILE_NAMES].sort());
});

test('a PDF draft is generated, reloaded and downloaded, and answers are rated', async ({
  page,
  fakeService,
  artifactPath,
}) => {
  await fakeService.control('chat/turns', {
    script: [
      { title: 'Budget memo' },
      { delta: 'Here is the memo draft.' },
      {
        done: {
          generated_documents: [
            {
              id: 'memo',
              type: 'pdf',
              title: 'Budget memo',
              estimatedPages: 1,
              hasCurrentPdf: false,
              previewHtml: '<html><body><h1>Budget memo</h1><script>window.ran = true</script></body></html>',
              scopeType: 'chat',
            },
            { id: 'mail', type: 'email_draft', title: 'Mail' },
          ],
        },
      },
    ],
  });
  const box = page.getByRole('textbox', { name: 'Ask Murtavine' });
  await box.fill('Draft the budget memo');
  await box.press('Enter');
  const card = page.locator('.generated-pdf-card');
  await expect(card).toHaveCount(1);
  await expect(card.locator('.generated-pdf-card__meta')).toContainText('1 page estimated');
  await expect(card.locator('.generated-pdf-card__meta')).toContainText('Preview only');
  await expect(card.getByRole('button', { name: 'Download PDF' })).toHaveCount(0);
  const frame = card.locator('iframe');
  await expect(frame).toHaveAttribute('title', 'Budget memo preview');
  await expect(frame).toHaveAttribute('sandbox', 'allow-same-origin');
  await expect(page.frameLocator('.generated-pdf-card iframe').locator('h1')).toHaveText('Budget memo');
  expect(
    await frame.evaluate((f: HTMLIFrameElement) => (f.contentWindow as { ran?: boolean }).ran),
  ).toBeUndefined();

  await card.getByRole('button', { name: 'Generate PDF' }).click();
  await expect(card.locator('.generated-pdf-card__meta')).toContainText('PDF ready');
  const finalize = await requests(fakeService, undefined, 'POST');
  expect(finalize.filter((r) => r.path.endsWith('/generated-pdf/finalize'))).toHaveLength(1);
  await page.screenshot({ path: artifactPath('chat-pdf-card.png') });
  const downloading = page.waitForEvent('download');
  await card.getByRole('button', { name: 'Download PDF' }).click();
  const download = await downloading;
  expect(download.suggestedFilename()).toBe('Budget memo.pdf');
  const [fileGet] = await requests(fakeService, '/chat-files/memo.pdf', 'GET');
  expect(fileGet?.authorization).toBeTruthy();

  // Ratings: up, up again clears, down, and a failing request reverts silently.
  const answer = page.locator('.message-list article.message.assistant');
  const up = answer.getByRole('button', { name: 'Thumbs up' });
  const down = answer.getByRole('button', { name: 'Thumbs down' });
  const ratings = async () =>
    (await requests(fakeService, undefined, 'PUT')).map((r) => JSON.parse(r.body ?? '{}').rating);
  await up.click();
  await expect(up).toHaveAttribute('aria-pressed', 'true');
  await up.click();
  await expect(up).toHaveAttribute('aria-pressed', 'false');
  await down.click();
  await expect(down).toHaveAttribute('aria-pressed', 'true');
  await expect.poll(ratings).toEqual(['up', null, 'down']);
  await fakeService.control('fail', {
    status: 500,
    method: 'PUT',
    body: { error: { code: 'x', message: 'no' } },
  });
  await up.click();
  await expect.poll(async () => (await ratings()).length).toBe(4);
  // The view falls back to the rating it loaded with the conversation: none.
  await expect(up).toHaveAttribute('aria-pressed', 'false');
  await expect(down).toHaveAttribute('aria-pressed', 'false');
  await expect(page.locator('.error-banner')).toHaveCount(0);
});
