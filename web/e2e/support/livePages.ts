// Live HTML test pages and the steps that open them in the file browser.
import type { FrameLocator, Page } from '@playwright/test';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { expect, type FakeService } from './fixtures';
export { signIn } from './session';
import { requests } from './requestLog';

const FIXTURES = path.resolve(process.cwd(), 'e2e/fixtures/live');

export const livePage = (name: string) => readFileSync(path.join(FIXTURES, name), 'utf8');

export interface SeededPage {
  path: string;
  title?: string;
  content: string;
  liveSync?: boolean;
}

export async function seedPages(fake: FakeService, pages: SeededPage[]) {
  await fake.control('knowledge/seed', {
    documents: pages.map((p) => ({
      path: p.path,
      title: p.title,
      content: p.content,
      metadata: { live_sync: p.liveSync ?? true },
    })),
  });
}

export const saves = async (fake: FakeService) =>
  (await requests(fake, undefined, 'PUT')).filter((r) => r.path.endsWith('/update'));

export const savedBodies = async (fake: FakeService) =>
  (await saves(fake)).map(
    (r) => JSON.parse(r.body ?? '{}') as { content: string; revision: string; origin: string },
  );

const areas = (page: Page) => page.getByRole('region', { name: 'File areas' });
const row = (page: Page, name: string) => areas(page).getByRole('button', { name, exact: true });

/** Opens ~/raw/{name} in the file browser and waits for its frame. */
export async function openRawPage(page: Page, appUrl: string, name: string) {
  await page.goto(`${appUrl}/files`);
  await row(page, 'Private').click();
  await row(page, 'raw').click();
  await row(page, name).click();
  await expect(page.locator('iframe.document-reader-html-frame')).toBeAttached();
}

export const frame = (page: Page): FrameLocator => page.frameLocator('iframe.document-reader-html-frame');
export const controls = (page: Page) => page.getByRole('group', { name: 'HTML document controls' });
export const status = (page: Page) => page.locator('.live-html-status');

/** Counts the loads of the view's frames from now on, a frame that replaced the last one included. */
export async function countFrameLoads(page: Page) {
  await page.evaluate(() => {
    const counted = window as unknown as { frameLoads?: number };
    counted.frameLoads = 0;
    document.addEventListener(
      'load',
      (event) => {
        if (event.target instanceof HTMLIFrameElement && event.target.matches('.document-reader-html-frame'))
          counted.frameLoads = (counted.frameLoads ?? 0) + 1;
      },
      true,
    );
  });
}

export const frameLoads = (page: Page) =>
  page.evaluate(() => (window as unknown as { frameLoads?: number }).frameLoads ?? -1);

/** Waits until the frame's page armed its capture (the region is parsed and watched). */
export async function waitForRegion(page: Page, selector: string) {
  await expect(frame(page).locator(selector)).toBeVisible();
}
