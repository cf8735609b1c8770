import type { FrameLocator, Page } from '@playwright/test';
import { expect, test, type FakeService } from './support/fixtures';

interface LoggedRequest {
  method: string;
  path: string;
  query: string;
  body: string | null;
}

const DECK = '~/decks/three.md';
const requests = (fake: FakeService) => fake.control<LoggedRequest[]>('requests', undefined, 'GET');
const saves = async (fake: FakeService, path = DECK) =>
  (await requests(fake))
    .filter((r) => r.method === 'PUT' && r.path.endsWith('/update') && decodeURIComponent(r.path).includes(path))
    .map((r) => JSON.parse(r.body ?? '{}') as { content: string; revision: string; origin?: string });

async function seedDeck(fake: FakeService, deck: Record<string, unknown>) {
  await fake.control('knowledge/seed', { decks: [{ path: DECK, title: 'Three', slides: 3, ...deck }] });
}

async function openDeck(page: Page, appUrl: string, fake: FakeService, name = 'three.md') {
  await page.goto(`${appUrl}/`);
  await page.getByLabel('Murtavine URL').fill(fake.url);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Email').fill('ada@example.test');
  await page.getByLabel('Password').fill('correct-horse');
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByRole('region', { name: 'Murtavine intelligence hub' })).toBeVisible();
  await page.goto(`${appUrl}/files`);
  const areas = page.getByRole('region', { name: 'File areas' });
  await areas.getByRole('button', { name: 'Private', exact: true }).click();
  await areas.getByRole('button', { name: 'decks', exact: true }).click();
  await areas.getByRole('button', { name, exact: true }).click();
}

const deckFrame = (page: Page): FrameLocator => page.frameLocator('.slide-doc-view iframe.document-reader-html-frame');
const preview = (page: Page) => page.getByRole('region', { name: 'Document preview' });

test('a deck opens as reveal.js slides in a sandboxed frame and flips through them', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await seedDeck(fakeService, {});
  await openDeck(page, appUrl, fakeService);
  const frame = page.locator('.slide-doc-view iframe.document-reader-html-frame');
  await expect(frame).toHaveAttribute(
    'sandbox',
    'allow-forms allow-popups allow-popups-to-escape-sandbox allow-scripts',
  );
  await expect(frame).toHaveAttribute('title', 'Three');
  await expect(deckFrame(page).locator('.slides > section')).toHaveCount(3);
  await expect(deckFrame(page).locator('section.present h1')).toHaveText('Slide 1');
  await deckFrame(page).locator('.reveal').click();
  await page.keyboard.press('ArrowRight');
  await expect(deckFrame(page).locator('section.present h2')).toHaveText('Slide 2');
  await expect(deckFrame(page).locator('section.present')).toHaveCSS('transform', 'none');
  await page.waitForTimeout(1000);
  await page.screenshot({ path: artifactPath('slide-deck-light.png') });
});
