import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { requests } from './support/requestLog';

const MAX = { email: 'max@example.test', password: 'battery-staple' };

async function signIn(page: Page, appUrl: string, serviceUrl: string, account = MAX) {
  await page.goto(`${appUrl}/`);
  await page.getByLabel('Murtavine URL').fill(serviceUrl);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Email').fill(account.email);
  await page.getByLabel('Password').fill(account.password);
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByRole('region', { name: 'Murtavine intelligence hub' })).toBeVisible();
}

async function openSettings(page: Page) {
  await page.locator('.profile-trigger').click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await expect(dialog).toBeVisible();
  return dialog;
}

test.describe('settings dialog', () => {
  test.use({ viewport: { width: 1280, height: 800 } });

  test('account: the derived name saved, a refused then an untrimmed password change', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    await signIn(page, appUrl, fakeService.url);
    const dialog = await openSettings(page);
    const name = dialog.getByLabel('Name');
    // Max has no full name: the field shows one made from the e-mail, ready to save.
    await expect(name).toHaveValue('Max');
    await expect(dialog.getByLabel('Email')).toHaveValue(MAX.email);
    await page.screenshot({ path: artifactPath('settings-account.png') });

    await name.fill('  Max Mustermann ');
    await dialog.getByRole('button', { name: 'Save Account' }).click();
    await expect(dialog.getByText('Account updated.')).toBeVisible();
    const patches = await requests(fakeService, '/auth/me', 'PATCH');
    expect(patches.map((r) => JSON.parse(r.body ?? '{}'))).toEqual([{ full_name: 'Max Mustermann' }]);
    await expect(page.locator('.profile-trigger')).toContainText('Max Mustermann');
    await expect(dialog.getByRole('button', { name: 'Save Account' })).toBeDisabled();

    const current = dialog.getByLabel('Current password');
    const next = dialog.getByLabel('New password');
    const update = dialog.getByRole('button', { name: 'Update Password' });
    await current.fill('not-my-password');
    await next.fill('1234567');
    await expect(update).toBeDisabled();
    await next.fill(' new-secret ');
    await update.click();
    await expect(dialog.getByText('invalid_password: Current password is incorrect')).toBeVisible();
    await expect(next).toHaveValue(' new-secret ');

    await current.fill(MAX.password);
    await update.click();
    await expect(dialog.getByText('Password updated.')).toBeVisible();
    await expect(current).toHaveValue('');
    await expect(next).toHaveValue('');
    const changes = await requests(fakeService, '/auth/me/password', 'POST');
    expect(JSON.parse(changes.at(-1)?.body ?? '{}')).toEqual({
      current_password: MAX.password,
      new_password: ' new-secret ',
    });
    // Still signed in, and the new password (blanks and all) signs in.
    await dialog.getByRole('button', { name: 'Close settings' }).click();
    await expect(page.locator('.profile-trigger')).toContainText('Max Mustermann');
    const login = await fetch(`${fakeService.url}/v1/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: MAX.email, password: ' new-secret ' }),
    });
    expect(login.status).toBe(200);
  });

  test('a refused name save keeps the typed name and the user record', async ({
    page,
    appUrl,
    fakeService,
  }) => {
    await signIn(page, appUrl, fakeService.url);
    const profile = page.locator('.profile-trigger');
    const before = (await profile.textContent()) ?? '';
    const dialog = await openSettings(page);
    await fakeService.control('fail', {
      status: 422,
      path: '/auth/me',
      method: 'PATCH',
      body: { error: { code: 'validation_error', message: 'Name refused' }, detail: null },
    });
    await dialog.getByLabel('Name').fill('Refused Name');
    await dialog.getByRole('button', { name: 'Save Account' }).click();
    await expect(dialog.getByText('validation_error: Name refused')).toBeVisible();
    await expect(dialog.getByLabel('Name')).toHaveValue('Refused Name');
    await expect(dialog.getByRole('button', { name: 'Save Account' })).toBeEnabled();
    await expect(profile).toHaveText(before);
    const { tokens } = await fakeService.control<{ tokens: { access_token: string } }>('session', {
      email: MAX.email,
    });
    const stored = await fetch(`${fakeService.url}/v1/auth/me`, {
      headers: { Authorization: `Bearer ${tokens.access_token}` },
    });
    expect(((await stored.json()) as { full_name: string | null }).full_name).toBeNull();
  });

  test('a name save answered after the dialog closed still renames the user', async ({
    page,
    appUrl,
    fakeService,
  }) => {
    await signIn(page, appUrl, fakeService.url);
    let dialog = await openSettings(page);
    await dialog.getByLabel('Name').fill('Max Late');
    await fakeService.control('hold', { path: '/auth/me', method: 'PATCH' });
    await dialog.getByRole('button', { name: 'Save Account' }).click();
    await expect.poll(async () => (await requests(fakeService, '/auth/me', 'PATCH')).length).toBe(1);
    await dialog.getByRole('button', { name: 'Close settings' }).click();
    await expect(dialog).toBeHidden();
    expect(await fakeService.control('release')).toEqual({ released: 1 });
    await expect(page.locator('.profile-trigger')).toContainText('Max Late');
    dialog = await openSettings(page);
    await expect(dialog.getByLabel('Name')).toHaveValue('Max Late');
    await expect(dialog.getByRole('button', { name: 'Save Account' })).toBeDisabled();
  });

  test('an account without a password sets its first one with the current field blank', async ({
    page,
    appUrl,
    fakeService,
  }) => {
    const email = 'new.user@example.test';
    const { tokens } = await fakeService.control<{ tokens: Record<string, unknown> }>('session', { email });
    await page.goto(`${appUrl}/`);
    await page.evaluate(
      ([origin, session]) => {
        localStorage.setItem('murtavine.baseUrl.v1', origin);
        localStorage.setItem('murtavine.auth.v1', JSON.stringify(session));
      },
      [fakeService.url, tokens] as const,
    );
    await page.reload();
    const dialog = await openSettings(page);
    await expect(dialog.getByLabel('Name')).toHaveValue('New User');
    await expect(dialog.getByRole('button', { name: 'Save Account' })).toBeEnabled();
    await dialog.getByLabel('New password').fill('first-secret');
    await dialog.getByRole('button', { name: 'Update Password' }).click();
    await expect(dialog.getByText('Password updated.')).toBeVisible();
    const [change] = await requests(fakeService, '/auth/me/password', 'POST');
    expect(JSON.parse(change?.body ?? '{}')).toEqual({ current_password: '', new_password: 'first-secret' });
    const login = await fetch(`${fakeService.url}/v1/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email, password: 'first-secret' }),
    });
    expect(login.status).toBe(200);
  });

  test('Google connects through the callback page; Outlook waits for the desktop', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    await signIn(page, appUrl, fakeService.url);
    let dialog = await openSettings(page);
    await dialog.getByRole('tab', { name: /^Connections/ }).click();
    const card = dialog.locator('#personal-connection-panel-google');
    await expect(card.getByText('No Google account linked.')).toBeVisible();
    await page.screenshot({ path: artifactPath('settings-connections-google.png') });

    await card.getByRole('button', { name: 'Connect Google' }).click();
    await page.waitForURL(`${appUrl}/settings?google=success`);
    dialog = page.getByRole('dialog', { name: 'Settings' });
    await expect(dialog.getByText('Google connected successfully.')).toBeVisible();
    await expect(dialog.getByRole('tab', { name: /^Connections/ })).toHaveAttribute('aria-selected', 'true');
    await expect(card.getByText('Connected', { exact: true })).toBeVisible();
    await expect(card.getByText(MAX.email, { exact: true })).toBeVisible();
    await expect(card.getByText('OpenID identity, Email identity, Gmail read, Calendar read')).toBeVisible();
    await expect(card.getByText('Stored on the server')).toBeVisible();
    await page.screenshot({ path: artifactPath('settings-connections-google-connected.png') });

    const [start] = await requests(fakeService, '/integrations/google/url');
    expect(JSON.parse(start?.body ?? '')).toEqual({
      runtime: 'web',
      redirect_uri: `${appUrl}/oauth/google/callback`,
    });
    const exchanges = await requests(fakeService, '/integrations/google/exchange');
    expect(exchanges).toHaveLength(1);
    expect(Object.keys(JSON.parse(exchanges[0]?.body ?? '{}'))).toEqual([
      'runtime',
      'code',
      'state',
      'redirect_uri',
    ]);
    // Every step of the return replaced its entry: Back leaves the flow.
    expect(await page.evaluate(() => window.history.length)).toBeLessThanOrEqual(3);

    await dialog.getByRole('tab', { name: 'Outlook' }).click();
    const outlook = dialog.locator('#personal-connection-panel-outlook');
    await expect(outlook.getByRole('button', { name: 'Connect Outlook' })).toBeDisabled();
    await expect(outlook.locator('.integration-note')).toHaveText(
      'Outlook connection through the desktop sign-in is only available in the desktop app.',
    );
    await page.screenshot({ path: artifactPath('settings-connections-outlook.png') });
    expect(await requests(fakeService, '/integrations/microsoft/url')).toHaveLength(0);

    await dialog.getByRole('tab', { name: 'Google' }).click();
    await card.getByRole('button', { name: 'Disconnect' }).click();
    await expect(dialog.getByText('Google disconnected.')).toBeVisible();
    await expect(card.getByText('No Google account linked.')).toBeVisible();
  });

  test('a refused Google consent comes back as access_denied', async ({ page, appUrl, fakeService }) => {
    await signIn(page, appUrl, fakeService.url);
    await fakeService.control('integrations', { authorize: 'deny' });
    const dialog = await openSettings(page);
    await dialog.getByRole('tab', { name: /^Connections/ }).click();
    await dialog.getByRole('button', { name: 'Connect Google' }).click();
    await page.waitForURL(`${appUrl}/settings?google=error&message=access_denied`);
    await expect(page.getByRole('dialog', { name: 'Settings' }).locator('.error-banner')).toHaveText(
      'access_denied',
    );
    expect(await requests(fakeService, '/integrations/google/exchange')).toHaveLength(0);
  });

  test('workspace: one status read for both tabs, then a Slack bot token saved', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    await signIn(page, appUrl, fakeService.url);
    const dialog = await openSettings(page);
    await dialog.getByRole('tab', { name: /^Workspace/ }).click();
    await expect(dialog.getByText('No Slack workspace linked.')).toBeVisible();
    await dialog.getByRole('tab', { name: /^Connections/ }).click();
    await expect(dialog.getByText('Personal Google connection')).toBeVisible();
    await dialog.getByRole('tab', { name: /^Workspace/ }).click();
    await expect(dialog.getByText('Workspace Slack connection')).toBeVisible();
    expect(await requests(fakeService, '/integrations/status')).toHaveLength(1);

    await dialog.getByLabel('Label').fill('   ');
    await dialog.getByLabel('Bot token').fill('not-a-bot-token');
    await dialog.getByRole('button', { name: 'Connect Slack' }).click();
    await expect(dialog.getByText('invalid_token: Slack rejected the bot token')).toBeVisible();
    await expect(dialog.getByLabel('Bot token')).toHaveValue('not-a-bot-token');

    await dialog.getByLabel('Bot token').fill('  xoxb-fake-token ');
    await dialog.getByRole('button', { name: 'Connect Slack' }).click();
    await expect(dialog.getByText('Slack connected to Fake Workspace.')).toBeVisible();
    const saves = await requests(fakeService, '/integrations/slack/bot-token');
    expect(JSON.parse(saves.at(-1)?.body ?? '{}')).toEqual({
      label: 'Workspace Slack',
      bot_token: 'xoxb-fake-token',
    });
    await expect(dialog.getByLabel('Bot token')).toHaveValue('');
    await expect(dialog.getByLabel('Label')).toHaveValue('Workspace Slack');
    await expect(dialog.locator('.integration-status')).toHaveText('Connected');
    await expect(dialog.getByRole('button', { name: 'Update Slack Token' })).toBeDisabled();
    await page.screenshot({ path: artifactPath('settings-workspace-slack.png') });
  });
});
