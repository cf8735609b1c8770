import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { requests } from './support/requestLog';

const ADA = { email: 'ada@example.test', password: 'correct-horse' };
const MAX = { email: 'max@example.test', password: 'battery-staple' };

async function signIn(
  page: Page,
  appUrl: string,
  serviceUrl: string,
  account: { email: string; password: string },
) {
  await page.goto(`${appUrl}/`);
  await page.getByLabel('Murtavine URL').fill(serviceUrl);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Email').fill(account.email);
  await page.getByLabel('Password').fill(account.password);
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByRole('region', { name: 'Murtavine intelligence hub' })).toBeVisible();
}

const rowOf = (page: Page, text: string) => page.getByRole('row').filter({ hasText: text });

test.describe('administration screen', () => {
  test.use({ viewport: { width: 1280, height: 800 } });

  test('a member gets an empty page and sends no administration request', async ({
    page,
    appUrl,
    fakeService,
  }) => {
    await signIn(page, appUrl, fakeService.url, MAX);
    await page.locator('.profile-trigger').click();
    await expect(page.getByRole('menuitem')).toHaveText(['Settings', 'Log out']);
    await page.goto(`${appUrl}/admin`);
    await expect(page.getByRole('region', { name: 'Murtavine intelligence hub' })).toBeVisible();
    await expect(page.getByRole('region', { name: 'Admin workspace' })).toBeEmpty();
    const all = await requests(fakeService);
    expect(all.filter((r) => r.path.startsWith('/admin'))).toEqual([]);
  });

  test('users: own row locked, role change, deactivate, delete and password reset', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    await fakeService.reset({
      users: [{ email: 'grace@example.test', password: 'long-enough', full_name: 'Grace Hopper' }],
    });
    await signIn(page, appUrl, fakeService.url, ADA);
    await page.locator('.profile-trigger').click();
    await page.getByRole('menuitem', { name: 'User management' }).click();
    await expect(page).toHaveURL(`${appUrl}/admin`);
    const screen = page.getByRole('region', { name: 'Admin settings' });
    await expect(screen.getByRole('heading', { name: 'Workspace Controls' })).toBeVisible();
    await expect(screen.locator('.settings-sidebar-version')).toHaveText('v0.1.0');

    const own = rowOf(page, 'Ada Admin');
    await expect(own.getByLabel('Role for Ada Admin')).toBeDisabled();
    await expect(own.getByLabel('Role for Ada Admin')).toHaveAttribute(
      'title',
      'You cannot change your own workspace role.',
    );
    await expect(own.getByRole('button', { name: 'Deactivate' })).toBeDisabled();
    await page.screenshot({ path: artifactPath('admin-users.png') });

    // max has no full name: the e-mail stands for it.
    const max = rowOf(page, 'max@example.test');
    await max.getByLabel('Role for max@example.test').selectOption('admin');
    await expect(screen.getByText('User role updated.')).toBeVisible();
    const [patch] = await requests(fakeService, undefined, 'PATCH');
    expect(patch?.path).toMatch(/^\/admin\/users\/[^/]+\/role$/);
    expect(JSON.parse(patch?.body ?? '{}')).toEqual({ role: 'admin' });

    const grace = rowOf(page, 'Grace Hopper');
    await grace.getByRole('button', { name: 'Reset password' }).click();
    await expect(screen.getByText('Password reset email sent to grace@example.test.')).toBeVisible();
    const resets = await fakeService.control<Array<{ email: string }>>(
      'admin/password-resets',
      undefined,
      'GET',
    );
    expect(resets.map((r) => r.email)).toEqual(['grace@example.test']);

    // "Show deactivated" off: the row leaves at once; on: it is back with Delete.
    await grace.getByRole('button', { name: 'Deactivate' }).click();
    await expect(screen.getByText('User deactivated.')).toBeVisible();
    await expect(rowOf(page, 'Grace Hopper')).toHaveCount(0);
    await screen.getByLabel('Show deactivated').check();
    await expect(rowOf(page, 'Grace Hopper')).toContainText('Removed');
    await expect(rowOf(page, 'Grace Hopper').getByRole('button', { name: 'Reset password' })).toBeDisabled();
    await page.screenshot({ path: artifactPath('admin-users-deactivated.png') });
    await rowOf(page, 'Grace Hopper').getByRole('button', { name: 'Delete' }).click();
    await expect(screen.getByText('User deleted.')).toBeVisible();
    await expect(rowOf(page, 'Grace Hopper')).toHaveCount(0);

    // Closing goes to the chat view; a new visit loads afresh.
    await screen.getByRole('button', { name: 'Close admin settings' }).click();
    await expect(page).toHaveURL(`${appUrl}/chat`);
  });

  test('an invite registers a new user in a fresh browser; only pending invites revoke', async ({
    page,
    browser,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    await signIn(page, appUrl, fakeService.url, ADA);
    await page.goto(`${appUrl}/admin`);
    const screen = page.getByRole('region', { name: 'Admin settings' });
    await screen.getByRole('tab', { name: 'Invites', exact: true }).click();
    await expect(screen.getByText('No invites yet.')).toBeVisible();

    // The browser's own check runs first: nothing is sent for a malformed address.
    const field = screen.getByLabel('Invite email');
    await field.fill('not-an-address');
    await screen.getByRole('button', { name: 'Create invite' }).click();
    expect(await field.evaluate((el: HTMLInputElement) => el.validity.typeMismatch)).toBe(true);
    await field.fill('  Lin.New@Example.TEST ');
    await screen.getByRole('button', { name: 'Create invite' }).click();
    const notice = screen.getByText(/^Invite created\. Share code [A-Z0-9]{8} manually\.$/);
    await expect(notice).toBeVisible();
    const key = /code ([A-Z0-9]{8})/.exec((await notice.textContent()) ?? '')?.[1] ?? '';
    const posts = await requests(fakeService, '/admin/invites', 'POST');
    expect(posts.map((r) => JSON.parse(r.body ?? '{}'))).toEqual([{ email: 'lin.new@example.test' }]);
    await expect(rowOf(page, 'lin.new@example.test')).toContainText(key);
    await field.fill('other@example.test');
    await screen.getByRole('button', { name: 'Create invite' }).click();
    await expect(page.locator('.admin-table tbody tr').first()).toContainText('other@example.test');
    await page.screenshot({ path: artifactPath('admin-invites.png') });

    const fresh = await browser.newContext();
    const newcomer = await fresh.newPage();
    await newcomer.goto(`${appUrl}/`);
    await newcomer.getByLabel('Murtavine URL').fill(fakeService.url);
    await newcomer.getByRole('button', { name: 'Continue' }).click();
    await newcomer.getByRole('button', { name: 'Sign up' }).click();
    await newcomer.getByLabel('Full name').fill('Lin New');
    await newcomer.getByLabel('Work email').fill('lin.new@example.test');
    await newcomer.getByLabel('Invite key').fill(key.toLowerCase());
    await newcomer.getByLabel('Password').fill('a-long-password');
    await newcomer.getByRole('button', { name: 'Create account' }).click();
    await expect(newcomer.getByRole('button', { name: 'Lin New' })).toBeVisible();
    await fresh.close();

    // The next visit reads the invite as used: no Revoke for it, Revoke for the pending one.
    await screen.getByRole('button', { name: 'Close admin settings' }).click();
    await page.locator('.profile-trigger').click();
    await page.getByRole('menuitem', { name: 'User management' }).click();
    await screen.getByRole('tab', { name: 'Invites', exact: true }).click();
    await expect(rowOf(page, 'lin.new@example.test')).toContainText('accepted');
    await expect(rowOf(page, 'lin.new@example.test').getByRole('button', { name: 'Revoke' })).toBeDisabled();
    await rowOf(page, 'other@example.test').getByRole('button', { name: 'Revoke' }).click();
    await expect(screen.getByText('Invite revoked.')).toBeVisible();
    await expect(rowOf(page, 'other@example.test')).toContainText('revoked');
    await expect(rowOf(page, 'other@example.test').getByRole('button', { name: 'Revoke' })).toBeDisabled();
    await screen.getByRole('tab', { name: 'Users', exact: true }).click();
    await expect(rowOf(page, 'Lin New')).toContainText('ada@example.test');
  });

  test('e-mail setup: save with both placeholders, then verify', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    await signIn(page, appUrl, fakeService.url, ADA);
    await page.goto(`${appUrl}/admin`);
    const screen = page.getByRole('region', { name: 'Admin settings' });
    await screen.getByRole('tab', { name: /Email Setup/ }).click();
    const key = screen.getByLabel('API key');
    await expect(key).toHaveAttribute('placeholder', 'Paste Resend API key');
    await expect(screen.locator('.integration-status')).toHaveText('Not configured');
    await expect(screen.getByRole('button', { name: 'Verify connection' })).toBeDisabled();

    await screen.getByLabel('Sender name').fill('  Team Ops ');
    await screen.getByLabel('From address').fill('Ops@Example.TEST');
    await key.fill(' re_live_secret ');
    await page.screenshot({ path: artifactPath('admin-email-setup-form.png') });
    await screen.getByRole('button', { name: 'Save email setup' }).click();
    await expect(screen.getByText('Email setup saved.')).toBeVisible();
    const [put] = await requests(fakeService, undefined, 'PUT');
    expect(JSON.parse(put?.body ?? '{}')).toEqual({
      provider: 'resend',
      sender_name: 'Team Ops',
      from_address: 'ops@example.test',
      api_key: 're_live_secret',
    });
    await expect(screen.getByLabel('From address')).toHaveValue('Ops@Example.TEST');
    await expect(key).toHaveValue('');
    await expect(key).toHaveAttribute('placeholder', 'Saved on server. Enter a new key to rotate it.');
    await expect(screen.getByRole('button', { name: 'Save email setup' })).toBeDisabled();
    await expect(page.getByText('re_live_secret')).toHaveCount(0);

    await screen.getByRole('button', { name: 'Verify connection' }).click();
    await expect(screen.getByText('Verification email sent.')).toBeVisible();
    await expect(screen.locator('.integration-status.connected')).toHaveText('Verified');
    await page.screenshot({ path: artifactPath('admin-email-setup-verified.png') });

    // A failed verification shows the service's text as a note; a reload never fills the key.
    await fakeService.control('admin/verify', { error: '<b>Domain</b> not verified' });
    await screen.getByRole('button', { name: 'Verify connection' }).click();
    await expect(screen.locator('.admin-email-validation-error')).toHaveText('<b>Domain</b> not verified');
    await page.reload();
    await screen.getByRole('tab', { name: /Email Setup/ }).click();
    await expect(screen.getByLabel('Sender name')).toHaveValue('Team Ops');
    await expect(screen.getByLabel('API key')).toHaveValue('');
  });
});

test.describe('administration screen at the default window size', () => {
  test.use({ viewport: { width: 1100, height: 760 } });

  test('both tables fit without sideways scrolling; invite headers line up with their cells', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    await fakeService.control('admin/seed', { users: 3, invites: 3 });
    await signIn(page, appUrl, fakeService.url, ADA);
    await page.goto(`${appUrl}/admin`);
    const screen = page.getByRole('region', { name: 'Admin settings' });
    const overflow = (shell: ReturnType<Page['locator']>) =>
      shell.evaluate((el) => ({ scroll: el.scrollWidth, client: el.clientWidth }));

    await expect(rowOf(page, 'Member 1')).toBeVisible();
    const users = await overflow(screen.locator('.admin-table-shell'));
    expect(users.scroll).toBeLessThanOrEqual(users.client);

    await screen.getByRole('tab', { name: 'Invites', exact: true }).click();
    const table = screen.locator('.admin-invites-table');
    await expect(table.getByText('invitee0002@example.test')).toBeVisible();
    const invites = await overflow(screen.locator('.admin-table-shell'));
    expect(invites.scroll).toBeLessThanOrEqual(invites.client);
    // Each header starts where its column's cells start, and reads as the cells do.
    const columns = await table.evaluate((el) => {
      const heads = [...el.querySelectorAll('thead th')];
      const cells = [...el.querySelectorAll('tbody tr:first-child td')];
      return heads.map((th, i) => {
        const td = cells[i]!;
        const textStart = (cell: Element) => {
          const range = document.createRange();
          range.selectNodeContents(cell);
          return Math.round(range.getBoundingClientRect().left);
        };
        return {
          head: getComputedStyle(th).textAlign,
          cell: getComputedStyle(td).textAlign,
          headStart: textStart(th),
          cellStart: textStart(td),
        };
      });
    });
    expect(columns).toHaveLength(6);
    for (const column of columns) {
      expect(column.head).toBe(column.cell);
      expect(Math.abs(column.headStart - column.cellStart)).toBeLessThanOrEqual(1);
    }
    await page.screenshot({ path: artifactPath('admin-invites-default-size.png') });
  });
});
