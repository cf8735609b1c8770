import type { ElementHandle, Page } from '@playwright/test';
import { expect, test } from './support/fixtures';

const ENTRY_SCRIPT = /\/assets\/index-[^/]*\.js$/;
const PAINTED_MARK = 'connect-screen-painted';

/** Holds the application's script back until `release` is called: the page shows what it carries. */
async function holdApplication(page: Page) {
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  await page.route(ENTRY_SCRIPT, async (route) => {
    await released;
    await route.continue();
  });
  return release;
}

/** Opens the page without waiting for its load, which waits for the held script. */
async function openHeld(page: Page, appUrl: string) {
  await page.goto(`${appUrl}/`, { waitUntil: 'commit' });
  await page.locator('#root').waitFor({ state: 'attached' });
}

/** Resolves once the application has replaced the carried screen. */
async function takenOver(page: Page, carried: ElementHandle) {
  await page.waitForFunction((node) => !node.isConnected, carried);
}

test('the connect screen is drawn and marked painted before the application runs', async ({
  page,
  appUrl,
}) => {
  const release = await holdApplication(page);
  await openHeld(page, appUrl);
  await expect(page.getByRole('heading', { name: 'Enter your Murtavine URL' })).toBeVisible();
  await expect(page.getByLabel('Murtavine URL')).toBeFocused();
  await expect
    .poll(() => page.evaluate((mark) => performance.getEntriesByName(mark).length, PAINTED_MARK))
    .toBe(1);
  // Nothing of the application has run.
  expect(await page.evaluate(() => document.documentElement.hasAttribute('data-theme'))).toBe(false);
  release();
});

test('the carried screen is the application’s connect screen, in its markup and on screen', async ({
  page,
  appUrl,
}) => {
  const release = await holdApplication(page);
  await openHeld(page, appUrl);
  const carried = await page.locator('#root > *').elementHandle();
  if (!carried) throw new Error('no carried screen');
  await page.evaluate(() => {
    (window as unknown as { carriedCopy: Node }).carriedCopy = document
      .getElementById('root')!
      .firstElementChild!.cloneNode(true);
  });
  // After the copy: taking a picture touches the fields' style to hide the caret.
  const carriedLook = await page.screenshot();
  release();
  await takenOver(page, carried);
  expect(
    await page.evaluate(() =>
      (window as unknown as { carriedCopy: Node }).carriedCopy.isEqualNode(
        document.getElementById('root')!.firstElementChild,
      ),
    ),
  ).toBe(true);
  expect(await page.screenshot()).toEqual(carriedLook);
});

test('typed text and the focus survive the take-over, and the application sends the text', async ({
  page,
  appUrl,
  fakeService,
}) => {
  const release = await holdApplication(page);
  await openHeld(page, appUrl);
  const carried = await page.getByLabel('Murtavine URL').elementHandle();
  if (!carried) throw new Error('no carried field');
  await page.keyboard.type(fakeService.url);
  release();
  await takenOver(page, carried);
  const field = page.getByLabel('Murtavine URL');
  await expect(field).toHaveValue(fakeService.url);
  await expect(field).toBeFocused();
  // Typing goes on where it stopped.
  await page.keyboard.type('/');
  await expect(field).toHaveValue(`${fakeService.url}/`);
  await page.keyboard.press('Enter');
  await expect(page.getByRole('heading', { name: 'Sign in to Murtavine' })).toBeVisible();
  await expect(page.getByText(fakeService.url, { exact: true })).toBeVisible();
});

test('a submit before the take-over stays on the page and is made by the application', async ({
  page,
  appUrl,
  fakeService,
}) => {
  const release = await holdApplication(page);
  await openHeld(page, appUrl);
  const carried = await page.getByLabel('Murtavine URL').elementHandle();
  if (!carried) throw new Error('no carried field');
  await page.evaluate(() => ((window as unknown as { samePage: boolean }).samePage = true));
  await page.getByLabel('Murtavine URL').fill(fakeService.url);
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.locator('form[data-submit-waiting]')).toHaveCount(1);
  release();
  await takenOver(page, carried);
  await expect(page.getByRole('heading', { name: 'Sign in to Murtavine' })).toBeVisible();
  expect(await page.evaluate(() => (window as unknown as { samePage?: boolean }).samePage)).toBe(true);
  expect(page.url()).toBe(`${appUrl}/`);
});

test('with a stored address the connect screen never shows; the session check takes its place', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await page.addInitScript(
    (address) => localStorage.setItem('murtavine.baseUrl.v1', address),
    fakeService.url,
  );
  const release = await holdApplication(page);
  await openHeld(page, appUrl);
  await expect(page.locator('#root')).toBeAttached();
  await expect(page.getByRole('heading', { name: 'Enter your Murtavine URL' })).toBeHidden();
  release();
  await expect(page.getByRole('heading', { name: 'Sign in to Murtavine' })).toBeVisible();
  await expect(page.getByText(fakeService.url, { exact: true })).toBeVisible();
});
