import { expect, test } from './support/fixtures';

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
  await expect
    .poll(
      async () =>
        (await fakeService.control<unknown[]>('requests?path=/chat-conversations', undefined, 'GET')).length,
    )
    .toBe(1);
  const before = (await fakeService.control<unknown[]>('requests', undefined, 'GET')).length;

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
  expect((await fakeService.control<unknown[]>('requests', undefined, 'GET')).length).toBe(before);
});
