import type { Locator, Page } from '@playwright/test';
import { expect, test, type FakeService } from './support/fixtures';
import { signIn } from './support/session';
import { requests } from './support/requestLog';

interface DropLog {
  parts: Array<{ name: string; value?: string; filename?: string; type?: string; size?: number }>;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const POLL_MS = 1400;

async function openFileDrop(page: Page, appUrl: string, fakeService: FakeService) {
  await signIn(page, appUrl, fakeService);
  await page.goto(`${appUrl}/file-drop`);
  await expect(page.getByRole('heading', { level: 1, name: 'File Drop' })).toBeVisible();
}

const markdown = (name: string, text = `# ${name}\n`) => ({
  name,
  mimeType: 'text/markdown',
  buffer: Buffer.from(text),
});
const drops = (fake: FakeService) => fake.control<DropLog[]>('knowledge/file-drops', undefined, 'GET');
const statusRequests = async (fake: FakeService) =>
  (await requests(fake, undefined, 'GET')).filter((r) => r.path.startsWith('/file-drops/'));

test('three Markdown files are uploaded as one batch and followed to Completed', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await fakeService.control('knowledge/file-drops', {
    script: ['queued', 'processing', 'processing', 'completed'],
  });
  await openFileDrop(page, appUrl, fakeService);
  const form = page.getByRole('form', { name: 'File drop' });
  await expect(form.locator('.drop-zone')).toHaveText('Drop files or choose from disk');
  const upload = form.getByRole('button', { name: 'Upload' });
  await expect(upload).toBeDisabled();
  await expect(form.locator('input[type=file]')).toHaveAttribute(
    'accept',
    '.md,.markdown,.txt,.csv,text/markdown,text/plain,text/csv',
  );
  await page.screenshot({ path: artifactPath('file-drop-idle.png') });

  await form
    .locator('input[type=file]')
    .setInputFiles([markdown('one.md'), markdown('two.md'), markdown('three.md')]);
  await expect(form.locator('.drop-zone')).toHaveText('3 files selected');
  await upload.click();
  await expect(form.locator('.batch-status')).toHaveClass(/processing/);
  await expect(form.locator('.batch-status li em').first()).toHaveCSS('text-transform', 'capitalize');
  await page.screenshot({ path: artifactPath('file-drop-following.png') });
  await expect(form.locator('.batch-status')).toHaveClass('batch-status completed', { timeout: 10_000 });
  await expect(form.locator('.batch-status-header')).toHaveText('completed');
  await expect(form.locator('.batch-status li')).toHaveText([
    'one.md completed',
    'two.md completed',
    'three.md completed',
  ]);

  // Each status request starts at least the poll delay after the one before it; none after the end.
  const polls = await statusRequests(fakeService);
  expect(polls).toHaveLength(3);
  const times = polls.map((p) => Date.parse(p.time));
  for (let i = 1; i < times.length; i += 1) expect(times[i]! - times[i - 1]!).toBeGreaterThanOrEqual(POLL_MS);
  const [drop] = await drops(fakeService);
  expect(drop?.parts.filter((p) => p.name === 'files').map((p) => [p.filename, p.type])).toEqual([
    ['one.md', 'text/markdown'],
    ['two.md', 'text/markdown'],
    ['three.md', 'text/markdown'],
  ]);
  const filed = await fakeService.control<Array<{ path: string }>>('knowledge/events', undefined, 'GET');
  expect(filed.map((e) => e.path)).toEqual(['~/raw/one.md', '~/raw/two.md', '~/raw/three.md']);
});

test('thirty chosen files send the first 25 in order with scope, destination and a new key per submit', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await fakeService.control('knowledge/file-drops', { script: ['completed'] });
  await openFileDrop(page, appUrl, fakeService);
  const form = page.getByRole('form', { name: 'File drop' });
  const thirty = Array.from({ length: 30 }, (_, i) => markdown(`note-${String(i + 1).padStart(2, '0')}.md`));
  await form.locator('input[type=file]').setInputFiles(thirty);
  await expect(form.locator('.drop-zone')).toHaveText('25 files selected');
  await form.getByRole('button', { name: 'Upload' }).click();
  await expect(form.locator('.batch-status-header')).toHaveText('completed');
  await form.getByRole('button', { name: 'Upload' }).click();
  await expect.poll(async () => (await drops(fakeService)).length).toBe(2);

  const [first, second] = await drops(fakeService);
  const names = first!.parts.map((p) => p.name);
  // The browser form: the files, then the text parts; never "instructions".
  expect(names).toEqual([...Array(25).fill('files'), 'scope', 'destination_path', 'idempotency_key']);
  expect(first!.parts.slice(0, 25).map((p) => p.filename)).toEqual(thirty.slice(0, 25).map((f) => f.name));
  const field = (log: DropLog, name: string) => log.parts.find((p) => p.name === name)?.value;
  expect([field(first!, 'scope'), field(first!, 'destination_path')]).toEqual(['private', '~/raw']);
  expect(field(first!, 'idempotency_key')).toMatch(UUID);
  expect(field(second!, 'idempotency_key')).toMatch(UUID);
  expect(field(second!, 'idempotency_key')).not.toBe(field(first!, 'idempotency_key'));
  // A batch that is already complete is not polled.
  expect(await statusRequests(fakeService)).toHaveLength(0);

  await form.locator('input[type=file]').setInputFiles([markdown('a.md'), markdown('b.md')]);
  await expect(form.locator('.drop-zone')).toHaveText('2 files selected');
  // Choosing files keeps the batch shown.
  await expect(form.locator('.batch-status')).toBeVisible();
});

test('a partial failure lists each file with its error line', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await fakeService.control('knowledge/file-drops', {
    script: [
      'queued',
      {
        status: 'partial_failed',
        files: [
          { status: 'completed' },
          { status: 'failed', error: null, error_message: 'Unsupported file type', filename: null },
        ],
      },
    ],
  });
  await openFileDrop(page, appUrl, fakeService);
  const form = page.getByRole('form', { name: 'File drop' });
  await form.locator('input[type=file]').setInputFiles([markdown('good.md'), markdown('bad.md')]);
  await form.getByRole('button', { name: 'Upload' }).click();
  await expect(form.locator('.batch-status')).toHaveClass('batch-status partial_failed', { timeout: 10_000 });
  await expect(form.locator('.batch-status-header')).toHaveText('partial failed');
  const rows = form.locator('.batch-status li');
  await expect(rows.nth(0)).toHaveText('good.md completed');
  await expect(rows.nth(0).locator('p')).toHaveCount(0);
  // Without a filename the original name is shown.
  await expect(rows.nth(1)).toHaveText('bad.md failedUnsupported file type');
  await page.screenshot({ path: artifactPath('file-drop-partial-failure.png') });
});

test('a failing poll stops with the error and keeps the last batch', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await fakeService.control('knowledge/file-drops', {
    script: ['queued', { fail: { status: 500, body: { error: { code: 'storage', message: 'Disk full' } } } }],
  });
  await openFileDrop(page, appUrl, fakeService);
  const form = page.getByRole('form', { name: 'File drop' });
  await form.locator('input[type=file]').setInputFiles([markdown('a.md')]);
  await expect(form.locator('.drop-zone')).toHaveText('a.md');
  await form.getByRole('button', { name: 'Upload' }).click();
  await expect(form.locator('.error-banner')).toHaveText('storage: Disk full', { timeout: 10_000 });
  await expect(form.locator('.batch-status-header')).toHaveText('queued');
  // Longer than two poll delays: nothing is retried.
  await page.waitForTimeout(POLL_MS * 2);
  expect(await statusRequests(fakeService)).toHaveLength(1);
});

test('leaving the screen mid-poll sends no further status request', async ({ page, appUrl, fakeService }) => {
  await fakeService.control('knowledge/file-drops', { script: ['queued', 'processing', 'completed'] });
  await openFileDrop(page, appUrl, fakeService);
  const form = page.getByRole('form', { name: 'File drop' });
  await form.locator('input[type=file]').setInputFiles([markdown('a.md')]);
  await form.getByRole('button', { name: 'Upload' }).click();
  await expect(form.locator('.batch-status-header')).toHaveText('queued');
  await page.getByRole('button', { name: 'Show chats' }).click();
  await expect(page).toHaveURL(/\/chat$/);
  await page.waitForTimeout(POLL_MS * 2);
  expect(await statusRequests(fakeService)).toHaveLength(0);
});

test('a dropped PNG joins the selection although the picker offers only text types', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await fakeService.control('knowledge/file-drops', { script: ['completed'] });
  await openFileDrop(page, appUrl, fakeService);
  const zone = page.locator('.drop-zone');
  const transfer = await page.evaluateHandle(() => {
    const data = new DataTransfer();
    const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    data.items.add(new File([png], 'pixel.png', { type: 'image/png' }));
    return data;
  });
  await zone.dispatchEvent('dragenter', { dataTransfer: transfer });
  await expect(zone).toHaveClass('drop-zone active');
  await zone.dispatchEvent('drop', { dataTransfer: transfer });
  await expect(zone).toHaveClass('drop-zone');
  await expect(zone).toHaveText('pixel.png');
  await page.getByRole('button', { name: 'Upload' }).click();
  await expect(page.locator('.batch-status-header')).toHaveText('completed');
  const [drop] = await drops(fakeService);
  expect(drop?.parts[0]).toEqual({ name: 'files', filename: 'pixel.png', type: 'image/png', size: 8 });
});

// Names a user's disk, or a crafted drop, can hold; each must reach the service as it is.
// eslint-disable-next-line no-control-regex
const RAW_CONTROL = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/;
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

test('files with hostile names upload whole and are listed with their controls shown', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await fakeService.control('knowledge/file-drops', { script: ['completed'] });
  await openFileDrop(page, appUrl, fakeService);
  const form = page.getByRole('form', { name: 'File drop' });
  await form
    .locator('input[type=file]')
    .setInputFiles(HOSTILE_NAMES.map((name) => ({ name, mimeType: 'text/plain', buffer: Buffer.from('x') })));
  await form.getByRole('button', { name: 'Upload' }).click();
  await expect(form.locator('.batch-status-header')).toHaveText('completed');
  await expect(form.locator('.error-banner')).toHaveCount(0);
  const [drop] = await drops(fakeService);
  expect(drop?.parts.filter((p) => p.name === 'files').map((p) => p.filename)).toEqual(HOSTILE_NAMES);
  // The service's names are drawn with each control as a visible mark, never as itself.
  const rows = form.locator('.batch-status li .batch-file-name');
  await expect(rows).toHaveCount(HOSTILE_NAMES.length);
  const drawn = await rows.allTextContents();
  for (const text of drawn) expect(text).not.toMatch(RAW_CONTROL);
  expect(drawn[5]).toBe('\\u202Egnp.exe');
  expect(drawn[8]).toBe('bell\\u0007del\\u007F.txt');
  await page.screenshot({ path: artifactPath('file-drop-hostile-names.png') });
});

test('a 1,000-byte name is cut inside the selection and the list, its whole name in a tooltip', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  // One unbroken run with no place to wrap: 498 two-byte letters and ".txt".
  const long = `${'\u00e9'.repeat(498)}.txt`;
  await fakeService.control('knowledge/file-drops', { script: ['completed'] });
  await openFileDrop(page, appUrl, fakeService);
  const form = page.getByRole('form', { name: 'File drop' });
  const within = async (inner: Locator, outer: Locator) => {
    const [a, b] = [(await inner.boundingBox())!, (await outer.boundingBox())!];
    expect(a.x).toBeGreaterThanOrEqual(b.x - 1);
    expect(a.x + a.width).toBeLessThanOrEqual(b.x + b.width + 1);
  };
  const noSideways = async () =>
    expect(
      await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth),
    ).toBeLessThanOrEqual(0);

  await form
    .locator('input[type=file]')
    .setInputFiles([{ name: long, mimeType: 'text/plain', buffer: Buffer.from('x') }]);
  const zone = form.locator('.drop-zone');
  await expect(zone).toHaveText(long);
  await expect(zone.locator('.drop-zone-label')).toHaveAttribute('title', long);
  await within(zone.locator('.drop-zone-label'), zone);
  await noSideways();

  await form.getByRole('button', { name: 'Upload' }).click();
  await expect(form.locator('.batch-status-header')).toHaveText('completed');
  const box = form.locator('.batch-status');
  const name = box.locator('li .batch-file-name');
  await expect(name).toHaveText(long);
  await expect(name).toHaveAttribute('title', long);
  await within(name, box);
  await within(box.locator('li em'), box);
  await noSideways();
  await page.screenshot({ path: artifactPath('file-drop-long-name.png') });
});
