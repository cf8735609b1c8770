import type { FrameLocator, Page } from '@playwright/test';
import { expect, test, type FakeService } from './support/fixtures';
import { signIn } from './support/session';
import { requests } from './support/requestLog';

interface SaveBody {
  content: string;
  revision: string;
  origin?: string;
}

const DECK = '~/decks/three.md';
const SLIDE_TRANSITION_MS = 800;
const saves = async (fake: FakeService) =>
  (await requests(fake))
    .filter((r) => r.method === 'PUT' && r.path.endsWith('/update'))
    .map((r) => JSON.parse(r.body ?? '{}') as SaveBody);
async function seedDeck(fake: FakeService, deck: Record<string, unknown> = {}) {
  await fake.control('knowledge/seed', { decks: [{ path: DECK, title: 'Three', slides: 3, ...deck }] });
}

async function seedDocument(fake: FakeService, title: string, content: string) {
  await fake.control('knowledge/seed', { documents: [{ path: DECK, title, content }] });
}

async function openDeck(page: Page, appUrl: string, fake: FakeService) {
  await signIn(page, appUrl, fake);
  await page.goto(`${appUrl}/files`);
  const areas = page.getByRole('region', { name: 'File areas' });
  await areas.getByRole('button', { name: 'Private', exact: true }).click();
  await areas.getByRole('button', { name: 'decks', exact: true }).click();
  await areas.getByRole('button', { name: 'three.md', exact: true }).click();
  await expect(deck(page).locator('.reveal.ready')).toBeAttached();
}

const deck = (page: Page): FrameLocator =>
  page.frameLocator('.slide-doc-view iframe.document-reader-html-frame');
const editor = (page: Page) => page.getByRole('textbox', { name: 'Deck markdown source' });
const status = (page: Page) => page.locator('.slide-doc-toolbar .live-html-status');

/** Lets a slide change's transition end before a screenshot; nothing is measured. */
async function settled(page: Page) {
  await expect(deck(page).locator('.slides > section.present')).toHaveCSS('transform', 'none');
  await page.waitForTimeout(SLIDE_TRANSITION_MS);
}

test('a deck shows its slides in a sandboxed frame; arrows flip them and Escape opens the overview', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await seedDeck(fakeService);
  await openDeck(page, appUrl, fakeService);
  const frame = page.locator('.slide-doc-view iframe.document-reader-html-frame');
  await expect(frame).toHaveAttribute(
    'sandbox',
    'allow-forms allow-popups allow-popups-to-escape-sandbox allow-scripts',
  );
  await expect(frame).toHaveAttribute('title', 'Three');
  await expect(deck(page).locator('.slides > section')).toHaveCount(3);
  await expect(deck(page).locator('section.present h1')).toHaveText('Slide 1');
  // The front matter is not a slide, and the file browser offers no "Present".
  await expect(deck(page).locator('.slides')).not.toContainText('deck: reveal');
  await expect(page.getByRole('button', { name: 'Present' })).toHaveCount(0);

  await deck(page).locator('.reveal').click();
  await page.keyboard.press('ArrowRight');
  await expect(deck(page).locator('section.present h2')).toHaveText('Slide 2');
  await settled(page);
  await page.screenshot({ path: artifactPath('slide-deck-light.png') });

  await page.keyboard.press('Escape');
  await expect(deck(page).locator('.reveal')).toHaveClass(/\boverview\b/);
  await page.keyboard.press('Escape');
  await expect(deck(page).locator('.reveal')).not.toHaveClass(/\boverview\b/);
});

test('front matter themes the deck only through safe values, and "</textarea" cannot end the slides early', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await seedDocument(
    fakeService,
    'Dark',
    [
      '---',
      'deck: reveal',
      'theme: Dark',
      'theme: dark',
      'theme: light',
      'accent: red;} .reveal{display:none',
      'accent: url(https://example.invalid/x.png)',
      'accent: "#123456</style><script>parent.postMessage(1, `*`)</script>"',
      'accent: #e4572e  # brand orange',
      'font: Inter; color: red',
      'font: "IBM Plex Sans", Inter',
      '---',
      '<!-- .slide: class="mv-cover" -->',
      '# Dark deck',
      '',
      '---',
      '',
      '## Escaping',
      '',
      'Before </TEXTAREA> after',
      '',
      '---',
      '',
      '## Last',
    ].join('\n'),
  );
  await openDeck(page, appUrl, fakeService);
  const reveal = deck(page).locator('.reveal');
  await expect(reveal).toHaveClass(/^reveal mv-theme-dark\b/);
  const token = (name: string) =>
    reveal.evaluate((el, property) => getComputedStyle(el).getPropertyValue(property).trim(), name);
  expect(await token('--mv-accent')).toBe('#e4572e');
  expect(await token('--mv-font-sans')).toBe('"IBM Plex Sans", Inter,ui-sans-serif,-apple-system,sans-serif');
  expect(await token('--mv-bg')).toBe('#0e1116');
  await expect(reveal).toBeVisible();

  await expect(deck(page).locator('.slides > section')).toHaveCount(3);
  await expect(deck(page).locator('.slides > section').nth(1)).toContainText(/Before <.?\/textarea> after/i);
  await expect(deck(page).locator('.slides > section').nth(2).locator('h2')).toHaveText('Last');
  await settled(page);
  await page.screenshot({ path: artifactPath('slide-deck-dark.png') });
});

test('the editor saves once, 750 ms after the last key, and shows "Saved"', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await seedDeck(fakeService);
  await page.clock.install();
  await openDeck(page, appUrl, fakeService);

  await page.getByRole('button', { name: 'Edit markdown' }).click();
  await expect(page.getByRole('button', { name: 'View slides' })).toHaveAttribute('aria-pressed', 'true');
  await expect(editor(page)).toHaveAttribute('spellcheck', 'false');
  await expect(editor(page)).toHaveValue(/^---\ndeck: reveal\ntitle: Three\n---\n/);
  await expect(page.getByRole('button', { name: 'Save now' })).toBeDisabled();

  await page.clock.pauseAt(Date.now() + 60_000);
  await editor(page).press('Control+End');
  await editor(page).pressSequentially(' one');
  await page.clock.runFor(700);
  await editor(page).pressSequentially(' two');
  await page.clock.runFor(700);
  // Each key restarted the timer: nothing has been sent yet.
  await expect(status(page)).toHaveText('Unsaved changes');
  await expect(page.getByRole('button', { name: 'Save now' })).toBeEnabled();
  await page.clock.runFor(50);
  await expect(status(page)).toHaveText('Saved');

  const sent = await saves(fakeService);
  expect(sent).toHaveLength(1);
  expect(sent[0]?.content.endsWith('## Slide 3\n\n- Point 3.1\n- Point 3.2\n one two')).toBe(true);
  expect(typeof sent[0]?.origin).toBe('string');
  await page.screenshot({ path: artifactPath('slide-deck-editor.png') });

  // Back to the slides: rebuilt at the first slide from the editor's text.
  await page.clock.resume();
  await page.getByRole('button', { name: 'View slides' }).click();
  await expect(deck(page).locator('section.present h1')).toHaveText('Slide 1');
  await expect(deck(page).locator('.slides > section').nth(2)).toContainText('one two');
  expect(await saves(fakeService)).toHaveLength(1);
});

test('typing while a save is held gives one more save, of the newest text, on the new revision', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await seedDeck(fakeService);
  await page.clock.install();
  await openDeck(page, appUrl, fakeService);
  await page.getByRole('button', { name: 'Edit markdown' }).click();
  await fakeService.control('live/hold', { hold: true });
  await page.clock.pauseAt(Date.now() + 60_000);

  await editor(page).press('Control+End');
  await editor(page).pressSequentially('A');
  await page.clock.runFor(750);
  await expect
    .poll(async () => (await fakeService.control<{ held: number }>('live/hold', undefined, 'GET')).held)
    .toBe(1);
  await expect(status(page)).toHaveText('Saving…');
  await editor(page).pressSequentially('B');
  await page.clock.runFor(750);
  await editor(page).pressSequentially('C');
  await page.clock.runFor(750);
  await fakeService.control('live/hold', { hold: false });
  await expect(status(page)).toHaveText('Saved');

  const sent = await saves(fakeService);
  expect(sent.map((s) => s.content.slice(-3))).toEqual(['2\nA', 'ABC']);
  expect(sent[1]?.revision).not.toBe(sent[0]?.revision);
});

test('a change elsewhere while editing opens the banner; "Load latest" and "Keep mine" resolve it', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await seedDeck(fakeService);
  await page.clock.install();
  await openDeck(page, appUrl, fakeService);
  await page.getByRole('button', { name: 'Edit markdown' }).click();
  await page.clock.pauseAt(Date.now() + 60_000);
  const banner = page.getByRole('alert').filter({ hasText: 'This deck changed elsewhere.' });

  await editor(page).press('Control+End');
  await editor(page).pressSequentially(' mine');
  const theirs = '---\ndeck: reveal\n---\n# Theirs\n';
  await fakeService.control('knowledge/change', { path: DECK, content: theirs });
  await expect(banner).toBeVisible();
  await banner.getByRole('button', { name: 'Load latest' }).click();
  await expect(banner).toBeHidden();
  await expect(editor(page)).toHaveValue(theirs);

  await editor(page).pressSequentially('kept');
  const { revision: latest } = await fakeService.control<{ revision: string }>('knowledge/change', {
    path: DECK,
    content: '---\ndeck: reveal\n---\n# Third\n',
  });
  await expect(banner).toBeVisible();
  await banner.getByRole('button', { name: 'Keep mine' }).click();
  await expect(banner).toBeHidden();
  await expect(status(page)).toHaveText('Saved');
  const sent = await saves(fakeService);
  expect(sent.at(-1)).toMatchObject({ content: `${theirs}kept`, revision: latest });
});

test('a change elsewhere while clean shows the new text at the slide the user was on', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await seedDeck(fakeService);
  await openDeck(page, appUrl, fakeService);
  await deck(page).locator('.reveal').click();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await expect(deck(page).locator('section.present h2')).toHaveText('Slide 3');

  await fakeService.control('knowledge/change', {
    path: DECK,
    content: '---\ndeck: reveal\n---\n# One\n\n---\n\n## Two\n\n---\n\n## Three, changed\n',
  });
  await expect(deck(page).locator('section.present h2')).toHaveText('Three, changed');
  await page.getByRole('button', { name: 'Edit markdown' }).click();
  await expect(editor(page)).toHaveValue(/## Three, changed\n$/);
});

test('Print page lays the deck out one slide a page in the popup, titled "Slides" when the title is blank', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await seedDeck(fakeService, { title: '   ' });
  // The print page's print() stands in for the printer and marks the document instead. It is
  // put in by the window that opens the popup: the popup's frame may load before Playwright
  // reaches the popup, so an init script could come too late.
  await page.addInitScript(() => {
    const mark =
      'window.print=function(){var r=document.documentElement;r.dataset.printed=String(Number(r.dataset.printed||"0")+1);};';
    const open = window.open.bind(window);
    window.open = (...args: Parameters<typeof window.open>) => {
      const popup = open(...args);
      if (popup === null) return popup;
      const frames = (popup as unknown as typeof globalThis).HTMLIFrameElement.prototype;
      const srcdoc = Object.getOwnPropertyDescriptor(frames, 'srcdoc');
      Object.defineProperty(frames, 'srcdoc', {
        ...srcdoc,
        set(this: HTMLIFrameElement, page: string) {
          srcdoc?.set?.call(this, page.replace(/<head>/i, `<head><script>${mark}</script>`));
        },
      });
      return popup;
    };
  });
  await openDeck(page, appUrl, fakeService);
  await page.getByRole('button', { name: 'Edit markdown' }).click();
  await editor(page).press('Control+End');
  await editor(page).pressSequentially('\n\n---\n\n## Unsaved fourth');

  const popupOpened = page.waitForEvent('popup');
  await page.getByRole('button', { name: 'Print page' }).click();
  const popup = await popupOpened;
  const printed = popup.frameLocator('iframe');
  await expect(printed.locator('html')).toHaveAttribute('data-printed', '1');
  await expect(printed.locator('.pdf-page')).toHaveCount(4);
  await expect(printed.locator('html')).toHaveClass(/print-pdf/);
  expect(await printed.locator('html').evaluate(() => document.title)).toBe('Slides');
  await expect(printed.locator('.pdf-page').nth(3)).toContainText('Unsaved fourth');
  expect(await popup.locator('iframe').getAttribute('sandbox')).toBe('allow-scripts allow-modals');
  expect(
    await printed.locator('html').evaluate(() => document.documentElement.outerHTML.includes('/assets/')),
  ).toBe(false);
  await popup.setViewportSize({ width: 900, height: 700 });
  await popup.screenshot({ path: artifactPath('slide-deck-print-popup.png') });
});

test('the reader in full screen presents the deck; Escape closes the overlay and full screen', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await seedDeck(fakeService);
  await fakeService.control('chat/conversations', {
    conversations: [
      {
        title: 'Deck chat',
        messages: [
          { role: 'user', content: 'Where is the deck?' },
          { role: 'assistant', content: `Here: [[${DECK}]].` },
        ],
      },
    ],
  });
  await page.goto(`${appUrl}/`);
  await page.getByLabel('Murtavine URL').fill(fakeService.url);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Email').fill('ada@example.test');
  await page.getByLabel('Password').fill('correct-horse');
  await page.getByRole('button', { name: 'Continue' }).click();
  const sidebar = page.locator('.sidebar-chat-section');
  const conversations = sidebar.getByRole('button', { name: 'Conversations', exact: true });
  if ((await conversations.getAttribute('aria-expanded')) !== 'true') await conversations.click();
  await sidebar.locator('.conversation-item').filter({ hasText: 'Deck chat' }).click();
  await page.getByText('three.md', { exact: false }).first().click();

  const reader = page.getByRole('region', { name: 'Document reader' });
  const controls = reader.getByRole('group', { name: 'Slide deck controls' });
  await expect(controls.getByRole('button', { name: 'Edit markdown' })).toBeVisible();
  await expect(controls.getByRole('button', { name: 'Present' })).toHaveCount(0);
  await reader.getByRole('button', { name: 'Fullscreen' }).click();
  const present = controls.getByRole('button', { name: 'Present' });
  await expect(present).toHaveAttribute('title', 'Present (fullscreen)');
  await present.click();

  const overlay = page.locator('body > .slide-present-overlay');
  await expect(overlay).toBeVisible();
  await expect
    .poll(() => page.evaluate(() => document.fullscreenElement?.className ?? null))
    .toBe('slide-present-overlay');
  const presented = page.frameLocator('.slide-present-overlay iframe.document-reader-html-frame');
  await expect(presented.locator('section.present h1')).toHaveText('Slide 1');
  await page.screenshot({ path: artifactPath('slide-deck-presenting.png') });

  // The presenting frame has the focus: its Escape comes back as "mv:exit-present".
  await presented.locator('.reveal').click();
  await page.keyboard.press('Escape');
  await expect(overlay).toHaveCount(0);
  expect(await page.evaluate(() => document.fullscreenElement)).toBeNull();
  await expect(presented.locator('.reveal.overview')).toHaveCount(0);
});

test('the preview is a 16:9 box that the slide fills, at the default window size', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1100, height: 760 });
  await seedDeck(fakeService);
  await openDeck(page, appUrl, fakeService);
  const frame = await page.locator('.slide-doc-view iframe.document-reader-html-frame').boundingBox();
  expect(Math.abs(frame!.width / frame!.height - 16 / 9)).toBeLessThan(0.02);
  const slide = await deck(page)
    .locator('.reveal .slides')
    .evaluate((el) => {
      const r = el.getBoundingClientRect();
      return { width: r.width, height: r.height, viewport: window.innerWidth };
    });
  expect(Math.abs(slide.width / slide.height - 16 / 9)).toBeLessThan(0.02);
  // Only reveal.js's own margin is left around the slide.
  expect(slide.width).toBeGreaterThan(slide.viewport * 0.9);
  await page.screenshot({ path: artifactPath('slide-deck-16-9.png') });
});
