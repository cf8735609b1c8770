import type { Page } from '@playwright/test';
import { expect, test, type FakeService } from './support/fixtures';
import { frame, livePage, openRawPage, seedPages, signIn, status } from './support/livePages';
import { requests } from './support/requestLog';

const FORM = '~/raw/form.html';
const rail = (page: Page) => page.getByRole('navigation', { name: 'Application Rail' });
const pinRequests = async (fake: FakeService) =>
  (await requests(fake)).filter((r) => r.path.startsWith('/pinned-applications'));

async function pinFromPicker(page: Page, icon: string) {
  await page.getByRole('button', { name: 'Pin Application' }).click();
  const picker = page.getByRole('dialog', { name: 'Choose sidebar icon' });
  await expect(picker.getByRole('listbox', { name: 'Sidebar icons' }).getByRole('button')).toHaveCount(30);
  return picker.getByRole('button', { name: icon, exact: true });
}

test('pinning from the picker shows the pin at once and keeps it after a reload; Delete removes it', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await seedPages(fakeService, [{ path: FORM, title: 'Team form', content: livePage('form.html') }]);
  await signIn(page, appUrl, fakeService);
  await openRawPage(page, appUrl, 'form.html');
  const choice = await pinFromPicker(page, 'Map');
  await page.screenshot({ path: artifactPath('live-html-icon-picker.png') });
  // The service holds its answer: the pin is on the rail before it answers.
  await fakeService.control('hold', { path: '/pinned-applications/by-target', method: 'PUT' });
  const answered = page.waitForResponse((r) => r.url().includes('/pinned-applications/by-target'));
  await choice.click();
  await expect(rail(page).getByRole('button', { name: 'Open Team form' })).toBeVisible();
  await expect(page.getByText('Added to sidebar')).toBeVisible();
  await expect
    .poll(async () => (await pinRequests(fakeService)).filter((r) => r.method === 'PUT').length)
    .toBe(1);
  expect(await fakeService.control('release')).toEqual({ released: 1 });
  const [upsert] = (await pinRequests(fakeService)).filter((r) => r.method === 'PUT');
  expect(JSON.parse(upsert?.body ?? '{}')).toMatchObject({
    path: FORM,
    title: 'Team form',
    icon: 'map',
    position: -1,
  });
  await expect(rail(page).getByRole('button', { name: 'Open Team form' }).locator('svg')).toHaveAttribute(
    'data-icon',
    'map',
  );

  await answered;
  await page.reload();
  const pinned = rail(page).getByRole('button', { name: 'Open Team form' });
  await expect(pinned).toBeVisible();
  await pinned.click({ button: 'right' });
  const menu = page.getByRole('menu', { name: 'Team form actions' });
  await menu.getByRole('menuitem', { name: 'Delete' }).click();
  await expect(pinned).toHaveCount(0);
  await expect
    .poll(async () => (await pinRequests(fakeService)).filter((r) => r.method === 'DELETE').length)
    .toBe(1);
  await page.reload();
  await expect(rail(page).getByRole('button', { name: 'Show files' })).toBeVisible();
  await expect(rail(page).getByRole('button', { name: 'Open Team form' })).toHaveCount(0);
});

test('a refused pin leaves the rail as it was', async ({ page, appUrl, fakeService }) => {
  await seedPages(fakeService, [{ path: FORM, title: 'Team form', content: livePage('form.html') }]);
  await signIn(page, appUrl, fakeService);
  await openRawPage(page, appUrl, 'form.html');
  const choice = await pinFromPicker(page, 'Tasks');
  await fakeService.control('fail', { status: 500, method: 'PUT', path: '/pinned-applications/by-target' });
  await choice.click();
  await expect.poll(async () => (await pinRequests(fakeService)).length).toBeGreaterThan(0);
  await expect(rail(page).getByRole('button', { name: 'Open Team form' })).toHaveCount(0);
  await expect(rail(page).getByRole('separator')).toHaveCount(0);
});

test('a pinned page opens as its own view, heals its document id and follows changes made elsewhere', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await signIn(page, appUrl, fakeService);
  const session = await fakeService.control<{ tokens: { access_token: string } }>('session', {
    email: 'ada@example.test',
  });
  // Pinned before its document existed: the service holds no document id for it.
  const res = await fetch(`${fakeService.url}/v1/pinned-applications/by-target`, {
    method: 'PUT',
    headers: { Authorization: `Bearer ${session.tokens.access_token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ path: FORM, title: 'Board app', icon: 'kanban', position: 0 }),
  });
  const pin = (await res.json()) as { id: string; document_id: string | null };
  expect(pin.document_id).toBeNull();
  await seedPages(fakeService, [{ path: FORM, title: 'form.html', content: livePage('form.html') }]);
  await page.reload();

  await rail(page).getByRole('button', { name: 'Open Board app' }).click();
  await expect(page).toHaveURL(new RegExp(`/dashboard/${encodeURIComponent(pin.id)}$`));
  const view = page.getByRole('region', { name: 'Board app' });
  await expect(view.getByRole('group', { name: 'HTML document controls' })).toBeVisible();
  await expect(frame(page).getByRole('heading', { name: 'Form' })).toBeVisible();
  await expect
    .poll(async () =>
      (await pinRequests(fakeService))
        .filter((r) => r.method === 'PUT')
        .map((r) => JSON.parse(r.body ?? '{}') as { document_id?: string })
        .some((b) => typeof b.document_id === 'string'),
    )
    .toBe(true);

  await fakeService.control('knowledge/change', {
    path: FORM,
    content: livePage('form.html').replace('<h1>Form</h1>', '<h1>From the agent</h1>'),
    source: 'agent',
  });
  await expect(frame(page).getByRole('heading', { name: 'From the agent' })).toBeVisible();
  await expect(view.getByText('Updated by agent')).toBeVisible();

  await frame(page).locator('#name').pressSequentially('pinned');
  await frame(page).locator('#name').press('Tab');
  await expect(status(page)).toHaveText('Saved just now');
  await page.screenshot({ path: artifactPath('pinned-application-view.png') });

  await view.getByRole('button', { name: 'Close pinned application' }).click();
  await expect(page).toHaveURL(/\/chat$/);
});
