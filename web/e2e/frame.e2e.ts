import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';

const ADA = { email: 'ada@example.test', password: 'correct-horse' };

async function signInAsAda(page: Page, appUrl: string, serviceUrl: string) {
  await page.goto(`${appUrl}/`);
  await page.getByLabel('Murtavine URL').fill(serviceUrl);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Email').fill(ADA.email);
  await page.getByLabel('Password').fill(ADA.password);
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByRole('region', { name: 'Murtavine intelligence hub' })).toBeVisible();
}

const sidebarWidth = (page: Page) =>
  page
    .getByRole('complementary', { name: 'Primary navigation' })
    .evaluate((el) => el.getBoundingClientRect().width);

test.describe('signed-in window', () => {
  test.use({ viewport: { width: 1280, height: 800 } });

  test('sidebar, rail and the chat lists loaded on sign-in', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    await signInAsAda(page, appUrl, fakeService.url);
    const sidebar = page.getByRole('complementary', { name: 'Primary navigation' });
    await expect(sidebar).toHaveClass(/sidebar--chat/);
    const rail = page.getByRole('navigation', { name: 'Application Rail' });
    await expect(rail.getByRole('button', { name: 'Show chats' })).toHaveAttribute('aria-pressed', 'true');
    await expect(page.locator('.profile-trigger')).toContainText('Ada Admin');
    expect(await sidebarWidth(page)).toBe(325);

    for (const path of ['/chat-projects', '/chat-conversations']) {
      await expect
        .poll(
          async () =>
            (await fakeService.control<unknown[]>(`requests?path=${path}`, undefined, 'GET')).length,
        )
        .toBe(1);
    }
    await expect(page.locator('html')).toHaveAttribute('data-theme', 'light');
    await page.screenshot({ path: artifactPath('frame-signed-in-light.png') });

    // Files puts the window in rail mode: the name hides, the switcher stays.
    await rail.getByRole('button', { name: 'Show files' }).click();
    await expect(page).toHaveURL(`${appUrl}/files`);
    await expect(sidebar).toHaveClass(/sidebar--rail/);
    expect(await sidebarWidth(page)).toBe(58);
    await expect(page.locator('.profile-trigger')).toBeHidden();
    await expect(page.getByRole('button', { name: 'Switch to dark mode' })).toBeVisible();
    await page.screenshot({ path: artifactPath('frame-rail-mode.png') });

    // A dashboard id that is not pinned ends on /chat without a new entry.
    await page.goto(`${appUrl}/dashboard/nothing-pinned`);
    await expect(page).toHaveURL(`${appUrl}/chat`);
    await page.goto(`${appUrl}/nothing`);
    await expect(page).toHaveURL(`${appUrl}/`);
  });

  test('dragging the sidebar keeps its width after a reload', async ({ page, appUrl, fakeService }) => {
    await signInAsAda(page, appUrl, fakeService.url);
    const handle = page.getByRole('separator', { name: 'Resize sidebar' });
    const box = await handle.boundingBox();
    if (!box) throw new Error('no resize handle');
    await page.mouse.move(box.x + box.width / 2, box.y + 300);
    await page.mouse.down();
    await page.mouse.move(380, box.y + 300, { steps: 5 });
    await page.mouse.move(420, box.y + 300, { steps: 5 });
    await page.mouse.up();
    await expect.poll(() => sidebarWidth(page)).toBe(420);
    expect(await page.evaluate(() => localStorage.getItem('murtavine.chatSidebarWidth'))).toBe('420');

    // Past the clamp: never wider than 500.
    await page.mouse.move(420, box.y + 300);
    await page.mouse.down();
    await page.mouse.move(900, box.y + 300, { steps: 4 });
    await page.mouse.up();
    await expect.poll(() => sidebarWidth(page)).toBe(500);

    await page.reload();
    await expect(page.getByRole('region', { name: 'Murtavine intelligence hub' })).toBeVisible();
    expect(await sidebarWidth(page)).toBe(500);
    expect(await page.evaluate(() => localStorage.getItem('murtavine.sidebarWidth'))).toBeNull();
  });

  test('settings open from the profile menu and close with Escape', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    await signInAsAda(page, appUrl, fakeService.url);
    await page.locator('.profile-trigger').click();
    const menu = page.getByRole('menu', { name: 'Profile actions' });
    await expect(menu.getByRole('menuitem')).toHaveText(['User management', 'Settings', 'Log out']);
    await menu.getByRole('menuitem', { name: 'Settings' }).click();

    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await expect(dialog).toBeVisible();
    await expect(dialog.getByRole('tab', { name: /Account/ })).toHaveAttribute('aria-selected', 'true');
    await expect(dialog.locator('.settings-sidebar-version')).toHaveText('v0.1.0');
    await dialog.getByRole('tab', { name: /Dictation/ }).click();
    await expect(dialog.getByRole('tab', { name: /Dictation/ })).toHaveAttribute('aria-selected', 'true');
    await page.screenshot({ path: artifactPath('frame-settings-dialog.png') });

    await page.keyboard.press('Escape');
    await expect(dialog).toBeHidden();
    await expect(page).toHaveURL(`${appUrl}/`);

    // Opened by its route, closing goes to "/".
    await page.goto(`${appUrl}/settings`);
    await expect(dialog).toBeVisible();
    await dialog.getByRole('button', { name: 'Close settings' }).click();
    await expect(page).toHaveURL(`${appUrl}/`);
  });

  test('the theme switches to dark and stays after a reload', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    await signInAsAda(page, appUrl, fakeService.url);
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await page.getByRole('button', { name: 'Switch to dark mode' }).click();
    await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');
    expect(await page.evaluate(() => localStorage.getItem('murtavine.theme'))).toBe('dark');
    await page.screenshot({ path: artifactPath('frame-signed-in-dark.png') });
    await page.reload();
    await expect(page.getByRole('button', { name: 'Switch to light mode' })).toBeVisible();
    await page.goto(`${appUrl}/settings`);
    await expect(dialog).toBeVisible();
    await page.screenshot({ path: artifactPath('frame-settings-dialog-dark.png') });
  });
});
