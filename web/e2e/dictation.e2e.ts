import { expect, test } from './support/fixtures';
import { requests } from './support/requestLog';

test('a browser says dictation needs the desktop app and asks nothing', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.goto(`${appUrl}/`);
  await page.getByLabel('Murtavine URL').fill(fakeService.url);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Email').fill('ada@example.test');
  await page.getByLabel('Password').fill('correct-horse');
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByRole('region', { name: 'Murtavine intelligence hub' })).toBeVisible();
  // Signing in reads these three lists at once; the count is taken once all of them have arrived.
  for (const path of ['/chat-projects', '/chat-conversations', '/pinned-applications']) {
    await expect.poll(async () => (await requests(fakeService, path)).length).toBe(1);
  }
  const before = (await requests(fakeService)).length;

  await page.locator('.profile-trigger').click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.getByRole('tab', { name: /Dictation/ }).click();
  const panel = dialog.getByRole('tabpanel', { name: 'Dictation' });
  await expect(panel.locator('.speech-model-empty')).toHaveText(
    /^Dictation runs natively and is only available in the desktop app \(.+\)\.$/,
  );
  await expect(panel.locator('.speech-model-card')).toHaveCount(0);
  await expect(panel.getByLabel('Input Device').locator('option')).toHaveText(['System Default']);
  await page.screenshot({ path: artifactPath('dictation-browser.png') });
  expect((await requests(fakeService)).length).toBe(before);
});
