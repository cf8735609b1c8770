import { expect, test } from './support/fixtures';

test('the built page loads and the fake service answers it across origins', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await page.goto(`${appUrl}/`);
  await expect(page).toHaveTitle('Murtavine');
  const health = await page.evaluate(async (base) => {
    const res = await fetch(`${base}/v1/health`);
    return res.json();
  }, fakeService.url);
  expect(health).toEqual({ status: 'ok' });
});
