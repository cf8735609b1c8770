import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { requests } from './support/requestLog';

const ADA = { email: 'ada@example.test', password: 'correct-horse' };

async function connect(page: Page, address: string) {
  await page.getByLabel('Murtavine URL').fill(address);
  await page.getByRole('button', { name: 'Continue' }).click();
}

async function signIn(page: Page, email: string, password: string) {
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password').fill(password);
  await page.getByRole('button', { name: 'Continue' }).click();
}

async function signOut(page: Page) {
  await page.locator('.profile-trigger').click();
  await page.getByRole('menuitem', { name: 'Log out' }).click();
  await page
    .getByRole('dialog', { name: 'Confirm log out' })
    .getByRole('button', { name: 'Log out' })
    .click();
}

test.describe('browser session', () => {
  test('connect, sign in, reload restores the session with one refresh, sign out', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    await page.goto(`${appUrl}/`);
    await expect(page.getByRole('heading', { name: 'Enter your Murtavine URL' })).toBeVisible();
    await page.screenshot({ path: artifactPath('auth-connect.png') });

    await connect(page, `  ${fakeService.url.toUpperCase().replace('HTTP://', 'http://')}/ `);
    await expect(page.getByRole('heading', { name: 'Sign in to Murtavine' })).toBeVisible();
    await expect(page.getByText(fakeService.url, { exact: true })).toBeVisible();
    expect(await page.evaluate(() => localStorage.getItem('murtavine.baseUrl.v1'))).toBe(fakeService.url);
    await page.screenshot({ path: artifactPath('auth-sign-in.png') });

    await signIn(page, `  ${ADA.email} `, ` ${ADA.password}  `);
    await expect(page.getByRole('region', { name: 'Murtavine intelligence hub' })).toBeVisible();
    await expect(page.getByText('Ada Admin', { exact: true })).toBeVisible();

    const login = await requests(fakeService, '/auth/login');
    expect(login).toHaveLength(1);
    expect(JSON.parse(login[0]?.body ?? '{}')).toEqual(ADA);

    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('murtavine.auth.v1') ?? 'null'));
    expect(Object.keys(stored)).toEqual(['access_token', 'expires_in', 'token_type', 'refresh_token']);

    await fakeService.control('requests', undefined, 'DELETE');
    await page.reload();
    await expect(page.getByText('Ada Admin', { exact: true })).toBeVisible();
    const refreshes = await requests(fakeService, '/auth/refresh');
    expect(refreshes).toHaveLength(1);

    await signOut(page);
    await expect(page.getByRole('heading', { name: 'Enter your Murtavine URL' })).toBeVisible();
    await expect(page.getByLabel('Murtavine URL')).toHaveValue(fakeService.url);
    expect(await page.evaluate(() => localStorage.getItem('murtavine.auth.v1'))).toBeNull();
    const logouts = await requests(fakeService, '/auth/logout');
    expect(logouts).toHaveLength(1);

    // Connecting again finds no session to restore and leads to sign-in.
    await page.getByRole('button', { name: 'Continue' }).click();
    await expect(page.getByRole('heading', { name: 'Sign in to Murtavine' })).toBeVisible();
  });

  test('wrong password shows the service refusal as one line', async ({ page, appUrl, fakeService }) => {
    await page.goto(`${appUrl}/`);
    await connect(page, fakeService.url);
    await signIn(page, ADA.email, 'not-the-password');
    await expect(page.locator('.login-error')).toHaveText('Invalid email or password.');
    await expect(page.getByLabel('Email')).toHaveValue(ADA.email);

    await page.getByLabel('Password').fill('   ');
    await page.getByRole('button', { name: 'Continue' }).click();
    await expect(page.locator('.login-error')).toHaveText('Enter email and password.');
  });

  test('register with an invite key', async ({ page, appUrl, fakeService, artifactPath }) => {
    await fakeService.reset({ allowedRegistrationDomains: [' Example.TEST ', 'example.test', ''] });
    await page.goto(`${appUrl}/`);
    await connect(page, fakeService.url);
    await page.getByRole('button', { name: 'Sign up' }).click();
    await expect(page.getByRole('heading', { name: 'Create your workspace account' })).toBeVisible();
    await expect(page.locator('.auth-page-domains')).toHaveText('example.test');

    await page.getByLabel('Full name').fill('Grace New');
    await page.getByLabel('Work email').fill('Grace@Example.test');
    await page.getByLabel('Invite key').fill('welc0001');
    await expect(page.getByLabel('Invite key')).toHaveValue('WELC0001');
    await page.getByLabel('Password').fill('a-long-password');
    await page.screenshot({ path: artifactPath('auth-register.png'), fullPage: true });
    await page.getByRole('button', { name: 'Create account' }).click();

    await expect(page.getByText('Grace New', { exact: true })).toBeVisible();
    await expect(page).toHaveURL(`${appUrl}/`);
    const [request] = await requests(fakeService, '/auth/register');
    expect(JSON.parse(request?.body ?? '{}')).toEqual({
      email: 'grace@example.test',
      invite_key: 'WELC0001',
      password: 'a-long-password',
      full_name: 'Grace New',
    });
  });

  test('registration off: sign up stays on sign-in and /register goes back', async ({
    page,
    appUrl,
    fakeService,
  }) => {
    await fakeService.reset({ registrationEnabled: false });
    await page.goto(`${appUrl}/`);
    await connect(page, fakeService.url);
    await page.getByRole('button', { name: 'Sign up' }).click();
    await expect(page.locator('.login-error')).toHaveText('Sign up is not enabled yet.');

    await page.goto(`${appUrl}/register`);
    await expect(page.getByRole('heading', { name: 'Sign in to Murtavine' })).toBeVisible();
    await expect(page).toHaveURL(`${appUrl}/`);
    await expect(page.locator('.login-error')).toHaveText('Sign up is not enabled yet.');
  });

  test('an unreachable server reads "Server could not be reached"', async ({ page, appUrl, fakeService }) => {
    await page.goto(`${appUrl}/`);
    // Nothing listens on the discard port of the loopback address.
    await connect(page, 'http://127.0.0.1:9');
    await expect(page.locator('.login-error')).toHaveText('Server could not be reached');
    await expect(page.getByLabel('Murtavine URL')).toHaveValue('http://127.0.0.1:9');
    expect(await page.evaluate(() => localStorage.getItem('murtavine.baseUrl.v1'))).toBeNull();

    // A stored address whose server is down at start: back to the form with the address kept.
    await connect(page, fakeService.url);
    await expect(page.getByRole('heading', { name: 'Sign in to Murtavine' })).toBeVisible();
    await fakeService.control('fail', { status: 503, body: '', path: '/auth/config', times: 5 });
    await page.reload();
    await expect(page.getByRole('heading', { name: 'Enter your Murtavine URL' })).toBeVisible();
    await expect(page.locator('.login-error')).toHaveText('Murtavine request failed (503).');
    await expect(page.getByLabel('Murtavine URL')).toHaveValue(fakeService.url);
  });

  test('a redirect after sign-in stays inside the application', async ({ page, appUrl, fakeService }) => {
    await page.goto(`${appUrl}/`);
    await connect(page, fakeService.url);
    // The address is kept only once the service has answered: leaving earlier would lose it.
    await expect(page.getByRole('heading', { name: 'Sign in to Murtavine' })).toBeVisible();
    await page.goto(`${appUrl}/?login=1&redirect=${encodeURIComponent('//evil.example/path')}`);
    await signIn(page, ADA.email, ADA.password);
    await expect(page.getByText('Ada Admin', { exact: true })).toBeVisible();
    await expect(page).toHaveURL(`${appUrl}/`);

    await signOut(page);
    await page.goto(`${appUrl}/?login=1&redirect=${encodeURIComponent('/chat?x=1')}`);
    await signIn(page, ADA.email, ADA.password);
    await expect(page).toHaveURL(`${appUrl}/chat?x=1`);
  });
});
