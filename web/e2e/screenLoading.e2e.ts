import { expect, test } from './support/fixtures';

const ADA = { email: 'ada@example.test', password: 'correct-horse' };
const SIGNED_IN_CHUNK = /\/assets\/signedInParts-[^/]*\.js$/;
const ROUTER_CHUNK = /\/assets\/routes-[^/]*\.js$/;

test('the connect screen is drawn without fetching the signed-in window', async ({ page, appUrl }) => {
  const scripts: string[] = [];
  page.on('request', (request) => {
    if (request.resourceType() === 'script') scripts.push(new URL(request.url()).pathname);
  });
  await page.goto(`${appUrl}/`);
  await expect(page.getByLabel('Murtavine URL')).toBeVisible();
  await page.waitForLoadState('networkidle');
  expect(scripts.length).toBeGreaterThan(0);
  expect(scripts.filter((path) => /signedInParts|screens|SettingsDialog|MessageMarkdown/.test(path))).toEqual(
    [],
  );
});

test('a signed-in window whose script fails to load shows the error screen, not a blank window', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await page.route(SIGNED_IN_CHUNK, (route) => route.abort('failed'));
  await page.goto(`${appUrl}/`);
  await page.getByLabel('Murtavine URL').fill(fakeService.url);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Email').fill(ADA.email);
  await page.getByLabel('Password').fill(ADA.password);
  await page.getByRole('button', { name: 'Continue' }).click();
  const alert = page.getByRole('alert');
  await expect(alert.getByRole('heading', { name: 'Something went wrong' })).toBeVisible();
  await expect(alert.getByRole('button', { name: 'Reload' })).toBeVisible();
  await alert.getByText('Technical details').click();
  await expect(alert.locator('pre')).toContainText('signedInParts');
});

test('connect and sign-in work without the router script; routed content then fails into the error screen', async ({
  page,
  appUrl,
  fakeService,
}) => {
  let routerRequests = 0;
  await page.route(ROUTER_CHUNK, (route) => {
    routerRequests += 1;
    return route.abort('failed');
  });
  await page.goto(`${appUrl}/`);
  await page.getByLabel('Murtavine URL').fill(fakeService.url);
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByRole('heading', { name: 'Sign in to Murtavine' })).toBeVisible();
  // Fetched after the first paint, not waited for by it.
  await expect.poll(() => routerRequests).toBeGreaterThan(0);

  await page.getByRole('button', { name: 'Sign up' }).click();
  const alert = page.getByRole('alert');
  await expect(alert.getByRole('heading', { name: 'Something went wrong' })).toBeVisible();
  await alert.getByText('Technical details').click();
  await expect(alert.locator('pre')).toContainText('routes');
});
