import type { Page } from '@playwright/test';
import { expect, test, type FakeService } from './support/fixtures';
import {
  controls,
  countFrameLoads,
  frame,
  frameLoads,
  livePage,
  openRawPage,
  savedBodies,
  saves,
  seedPages,
  signIn,
  status,
  waitForRegion,
} from './support/livePages';

const FORM = '~/raw/form.html';
const CARDS = '~/raw/cards.html';

async function openForm(page: Page, appUrl: string, fake: FakeService, liveSync = true) {
  await seedPages(fake, [{ path: FORM, title: 'form.html', content: livePage('form.html'), liveSync }]);
  await signIn(page, appUrl, fake);
  await openRawPage(page, appUrl, 'form.html');
  await waitForRegion(page, '#name');
  await countFrameLoads(page);
}

test('typing saves once after the burst and at once on Tab, without reloading the frame', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await openForm(page, appUrl, fakeService);
  await frame(page).locator('#name').pressSequentially('Ada', { delay: 30 });
  await expect.poll(async () => (await saves(fakeService)).length).toBe(1);
  const [first] = await savedBodies(fakeService);
  expect(first?.content).toContain(
    '<input id="name" oninput="this.setAttribute(\'value\', this.value)" value="Ada">',
  );
  expect(first?.content).toContain('<h1>Form</h1>');
  await expect(status(page)).toHaveText('Saved just now');

  await frame(page).locator('#note').pressSequentially('x', { delay: 10 });
  await frame(page).locator('#note').press('Tab');
  await expect.poll(async () => (await saves(fakeService)).length).toBe(2);
  const bodies = await savedBodies(fakeService);
  expect(bodies[1]?.content).toContain('value="x"');
  // The second save is based on the revision the first one answered.
  expect(bodies[1]?.revision).not.toBe(bodies[0]?.revision);
  expect(await frameLoads(page)).toBe(0);
  await expect(page.locator('.live-html-conflict')).toHaveCount(0);
  await page.screenshot({ path: artifactPath('live-html-toolbar.png') });
});

test('typing, then a click in the same field, saves once the click is released', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await openForm(page, appUrl, fakeService);
  // Typing here never settles by time, so only the click can bring the save.
  const inner = await (
    await page.locator('iframe.document-reader-html-frame').elementHandle()
  )?.contentFrame();
  await inner!.evaluate(() => {
    const setTimer = window.setTimeout.bind(window);
    window.setTimeout = ((handler: TimerHandler, ms?: number, ...rest: unknown[]) =>
      setTimer(handler, ms === 750 ? 600_000 : ms, ...rest)) as typeof window.setTimeout;
  });
  const name = frame(page).locator('#name');
  await name.pressSequentially('Ada');
  await expect(status(page)).toHaveText('Unsaved changes');
  await name.click();
  await expect.poll(async () => (await saves(fakeService)).length).toBe(1);
  expect((await savedBodies(fakeService))[0]?.content).toContain('value="Ada"');
  await expect(status(page)).toHaveText('Saved just now');
});

test('a drag saves once after release; a plain click or a press with nothing moved saves nothing', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await seedPages(fakeService, [{ path: CARDS, title: 'cards.html', content: livePage('cards.html') }]);
  await signIn(page, appUrl, fakeService);
  await openRawPage(page, appUrl, 'cards.html');
  await waitForRegion(page, '#c1');
  const card = frame(page).locator('#c1');
  const done = frame(page).locator('#done');

  await frame(page).locator('#c2').click();
  await card.hover();
  await page.mouse.down();
  await page.mouse.up();
  const cardBox = (await card.boundingBox())!;
  const doneBox = (await done.boundingBox())!;
  await page.mouse.move(cardBox.x + 10, cardBox.y + 10);
  await page.mouse.down();
  await page.mouse.move(doneBox.x + 40, doneBox.y + 40, { steps: 5 });
  await expect(done.locator('#c1')).toBeAttached();
  // Held well past every settle delay: nothing is saved while the button is down.
  await page.waitForTimeout(1200);
  expect(await saves(fakeService)).toHaveLength(0);
  await page.mouse.up();
  await expect.poll(async () => (await saves(fakeService)).length).toBe(1);
  const [body] = await savedBodies(fakeService);
  expect(body?.content).toMatch(/<section class="col" id="done"><p class="card" id="c1">One<\/p><\/section>/);
  await page.waitForTimeout(600);
  expect(await saves(fakeService)).toHaveLength(1);
});

test('commits during a held save give one more save, of the newest, on the new revision', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await openForm(page, appUrl, fakeService);
  await fakeService.control('live/hold', {});
  const name = frame(page).locator('#name');
  await name.pressSequentially('a');
  await name.press('Tab');
  await expect
    .poll(async () => (await fakeService.control<{ held: number }>('live/hold', undefined, 'GET')).held)
    .toBe(1);
  await expect(status(page)).toHaveText('Saving…');
  for (const text of ['b', 'c']) {
    await name.click();
    await name.pressSequentially(text);
    await name.press('Tab');
  }
  await expect.poll(async () => (await page.evaluate(() => window.localStorage.length)) > 0).toBe(true);
  await fakeService.control('live/hold', { hold: false });
  await expect.poll(async () => (await saves(fakeService)).length).toBe(2);
  await expect(status(page)).toHaveText('Saved just now');
  const bodies = await savedBodies(fakeService);
  expect(bodies[0]?.content).toContain('value="a"');
  expect(bodies[1]?.content).toContain('value="abc"');
  const revisions = await fakeService.control<Array<{ path: string; payload: { origin?: string } }>>(
    'knowledge/events',
    undefined,
    'GET',
  );
  expect(revisions.filter((e) => e.path === FORM)).toHaveLength(2);
  expect(await frameLoads(page)).toBe(0);
});

test('its own save coming back through a re-read neither conflicts nor reloads', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await openForm(page, appUrl, fakeService);
  await frame(page).locator('#name').pressSequentially('mine');
  await frame(page).locator('#name').press('Tab');
  await expect(status(page)).toHaveText('Saved just now');
  // An event without origin makes the file browser read the document again: at the view's own revision.
  await fakeService.control('knowledge/events', { events: [{ path: FORM, action: 'updated', payload: {} }] });
  await expect
    .poll(
      async () =>
        (
          await fakeService.control<Array<{ method: string; path: string }>>(
            'requests?method=GET',
            undefined,
            'GET',
          )
        ).filter((r) => r.path.endsWith('form.html')).length,
    )
    .toBeGreaterThan(1);
  await expect(page.locator('.live-html-conflict')).toHaveCount(0);
  expect(await frameLoads(page)).toBe(0);
  await expect(frame(page).locator('#name')).toHaveValue('mine');
});

test('a save refused 409 opens the conflict; "Keep mine" saves over the newer revision', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await openForm(page, appUrl, fakeService);
  const elsewhere = await fakeService.control<{ revision: string }>('knowledge/change', {
    path: FORM,
    content: livePage('form.html').replace('<h1>Form</h1>', '<h1>Changed elsewhere</h1>'),
    source: 'user',
    origin: 'another-window',
  });
  await frame(page).locator('#name').pressSequentially('kept');
  await frame(page).locator('#name').press('Tab');
  const banner = page.getByRole('alert').filter({ hasText: 'This document changed elsewhere.' });
  await expect(banner).toBeVisible();
  await expect(page.locator('.live-html-status--error')).toHaveCount(0);
  await page.screenshot({ path: artifactPath('live-html-conflict.png') });
  await banner.getByRole('button', { name: 'Keep mine' }).click();
  await expect(banner).toHaveCount(0);
  // The kept work is saved on the revision written elsewhere, over that change.
  await expect
    .poll(
      async () => (await savedBodies(fakeService)).filter((b) => b.revision === elsewhere.revision).length,
    )
    .toBe(1);
  const kept = (await savedBodies(fakeService)).find((b) => b.revision === elsewhere.revision)!;
  expect(kept.content).toContain('value="kept"');
  expect(kept.content).toContain('<h1>Form</h1>');
  await expect(status(page)).toHaveText('Saved just now');
});

test('"Load latest" shows the service content and drops the drafts', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await openForm(page, appUrl, fakeService);
  await fakeService.control('live/conflict', { count: 1 });
  await frame(page).locator('#name').pressSequentially('lost');
  await frame(page).locator('#name').press('Tab');
  const banner = page.locator('.live-html-conflict');
  await expect(banner).toBeVisible();
  await fakeService.control('knowledge/change', {
    path: FORM,
    content: livePage('form.html').replace('<h1>Form</h1>', '<h1>Latest</h1>'),
    origin: 'another-window',
  });
  await banner.getByRole('button', { name: 'Load latest' }).click();
  await expect(frame(page).getByRole('heading', { name: 'Latest' })).toBeVisible();
  await expect(banner).toHaveCount(0);
  expect(
    await page.evaluate(() =>
      Object.keys(window.localStorage).filter((k) => k.startsWith('murtavine.liveHtmlDraft.v1:')),
    ),
  ).toEqual([]);
});

test('an agent change: shown with its hint while clean, a conflict while dirty', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await openForm(page, appUrl, fakeService, false);
  await fakeService.control('knowledge/change', {
    path: FORM,
    content: livePage('form.html').replace('<h1>Form</h1>', '<h1>By agent</h1>'),
    source: 'agent',
  });
  await expect(frame(page).getByRole('heading', { name: 'By agent' })).toBeVisible();
  await expect(controls(page).getByText('Updated by agent')).toBeVisible();
  expect(await frameLoads(page)).toBe(1);

  await frame(page).locator('#name').pressSequentially('draft');
  await frame(page).locator('#name').press('Tab');
  await expect(status(page)).toHaveText('Unsaved changes');
  await fakeService.control('knowledge/change', {
    path: FORM,
    content: livePage('form.html').replace('<h1>Form</h1>', '<h1>Again</h1>'),
    source: 'agent',
  });
  await expect(page.locator('.live-html-conflict')).toBeVisible();
  await expect(frame(page).locator('#name')).toHaveValue('draft');
  expect(await saves(fakeService)).toHaveLength(0);
});

test('a failed save leaves a draft that is offered after a reload; "Restore" with live sync saves it at once', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await openForm(page, appUrl, fakeService);
  await fakeService.control('fail', { status: 500, method: 'PUT', times: 1 });
  await frame(page).locator('#name').pressSequentially('unsaved');
  await frame(page).locator('#name').press('Tab');
  await expect(page.locator('.live-html-status--error')).toBeVisible();
  // "Restore" is pressed the moment it shows, while the frame still loads the stored page.
  await page.addInitScript(() => {
    const watch = new MutationObserver(() => {
      const restore = Array.from(document.querySelectorAll('.live-html-draft-restore button')).find(
        (button) => button.textContent === 'Restore',
      );
      if (!(restore instanceof HTMLButtonElement)) return;
      watch.disconnect();
      restore.click();
    });
    watch.observe(document, { childList: true, subtree: true });
  });
  await page.reload();
  await expect(frame(page).locator('#name')).toHaveAttribute('value', 'unsaved');
  await expect(page.getByText('You have unsaved changes from a previous session.')).toHaveCount(0);
  await expect.poll(async () => (await saves(fakeService)).length).toBe(2);
  expect((await savedBodies(fakeService))[1]?.content).toContain('value="unsaved"');
  await expect(status(page)).toHaveText('Saved just now');
});

test('the live-sync toggle flips at once and comes back when refused', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await openForm(page, appUrl, fakeService);
  await controls(page).getByRole('button', { name: 'Turn off auto-sync' }).click();
  await expect(controls(page).getByRole('button', { name: 'Turn on auto-sync' })).toHaveAttribute(
    'aria-pressed',
    'false',
  );
  const toggles = async () =>
    (
      await fakeService.control<Array<{ path: string; body: string }>>(
        'requests?method=PUT',
        undefined,
        'GET',
      )
    ).filter((r) => r.path.endsWith('/live-sync'));
  await expect
    .poll(async () => (await toggles()).map((r) => JSON.parse(r.body) as unknown))
    .toEqual([{ enabled: false }]);
  await frame(page).locator('#name').pressSequentially('off');
  await frame(page).locator('#name').press('Tab');
  await expect(status(page)).toHaveText('Unsaved changes');
  expect(await saves(fakeService)).toHaveLength(0);
  await controls(page).getByRole('button', { name: 'Save now' }).click();
  await expect.poll(async () => (await saves(fakeService)).length).toBe(1);

  await fakeService.control('fail', {
    status: 500,
    method: 'PUT',
    body: { error: { code: 'x', message: 'Toggle refused' } },
  });
  await controls(page).getByRole('button', { name: 'Turn on auto-sync' }).click();
  await expect(status(page)).toContainText('Toggle refused');
  await expect(controls(page).getByRole('button', { name: 'Turn on auto-sync' })).toBeVisible();
});

test('a page without a region: disabled buttons with their tooltips, nothing saved', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await seedPages(fakeService, [{ path: '~/raw/static.html', content: livePage('static.html') }]);
  await signIn(page, appUrl, fakeService);
  await openRawPage(page, appUrl, 'static.html');
  await expect(frame(page).getByText('Nothing here is edited.')).toBeVisible();
  const sync = controls(page).getByRole('button', { name: 'Turn off auto-sync' });
  await expect(sync).toBeDisabled();
  await expect(sync).toHaveAttribute('title', 'Auto-sync requires a data-sync-root region');
  await expect(controls(page).getByRole('button', { name: 'Save now' })).toHaveAttribute(
    'title',
    'Save requires a data-sync-root region',
  );
  await frame(page).getByText('Nothing here is edited.').click();
  expect(await saves(fakeService)).toHaveLength(0);
});

test('a framed page reaches neither the window nor its storage and sends nothing out', async ({
  page,
  appUrl,
  fakeService,
}) => {
  const probe = livePage('bridge-probe.html').replace(
    '__PROBE_SINK__',
    `${fakeService.url}/__control/live/probe`,
  );
  await seedPages(fakeService, [{ path: '~/raw/probe.html', content: probe }]);
  await signIn(page, appUrl, fakeService);
  await openRawPage(page, appUrl, 'probe.html');
  await expect(page.locator('iframe.document-reader-html-frame')).toHaveAttribute(
    'sandbox',
    'allow-forms allow-popups allow-popups-to-escape-sandbox allow-scripts',
  );
  await expect.poll(async () => (await saves(fakeService)).length).toBe(1);
  const [saved] = await savedBodies(fakeService);
  for (const route of ['parent ipc event', 'parent bridge', 'top bridge', 'parent storage']) {
    expect(saved?.content).toMatch(new RegExp(`<li>${route}: refused SecurityError</li>`));
  }
  expect(saved?.content).toContain('<li>own bridge: nothing</li>');
  expect(saved?.content).not.toMatch(/<li>[^<]*: obtained<\/li>/);
  expect(await fakeService.control('live/probe', undefined, 'GET')).toEqual([]);
});

test("a page's commit adds nothing outside its region to the stored document", async ({
  page,
  appUrl,
  fakeService,
}) => {
  const forged = `<main data-sync-root><p>forged</p></main><script>window.stolen = 1;</script>`;
  const content = [
    '<!doctype html><html><head><title>Forge</title></head><body>',
    '<main data-sync-root><p>start</p></main>',
    `<button onclick="window.parent.postMessage({ type: 'mv:commit', html: this.dataset.html }, '*')"`,
    ` data-html="${forged.replace(/"/g, '&quot;')}">Send</button>`,
    '</body></html>',
  ].join('');
  await seedPages(fakeService, [{ path: '~/raw/forge.html', content }]);
  await signIn(page, appUrl, fakeService);
  await openRawPage(page, appUrl, 'forge.html');
  await frame(page).getByRole('button', { name: 'Send' }).click();
  await expect.poll(async () => (await saves(fakeService)).length).toBe(1);
  const [saved] = await savedBodies(fakeService);
  expect(saved?.content).toBe(content.replace('<p>start</p>', '<p>forged</p>'));
});

test('typing into editable content saves the text once it settles', async ({ page, appUrl, fakeService }) => {
  await seedPages(fakeService, [{ path: '~/raw/notes.html', content: livePage('notes.html') }]);
  await signIn(page, appUrl, fakeService);
  await openRawPage(page, appUrl, 'notes.html');
  const notes = frame(page).locator('#notes');
  await notes.click();
  await page.keyboard.press('End');
  await page.keyboard.type(' and more', { delay: 20 });
  await expect.poll(async () => (await saves(fakeService)).length).toBe(1);
  expect((await savedBodies(fakeService))[0]?.content).toContain('>Start and more</p>');
});
