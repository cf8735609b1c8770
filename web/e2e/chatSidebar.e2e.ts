import type { Page } from '@playwright/test';
import { expect, test, type FakeService } from './support/fixtures';
import { requests } from './support/requestLog';
import { signInFromConnectScreen } from './support/session';

interface Seeded {
  id: string;
  title: string;
}

const seedProjects = async (fakeService: FakeService, names: string[]) =>
  (await fakeService.control<{ projects: Seeded[] }>('chat/projects', { names })).projects;

const seedChats = async (fakeService: FakeService, conversations: Array<Record<string, unknown>>) =>
  (await fakeService.control<{ conversations: Seeded[] }>('chat/conversations', { conversations }))
    .conversations;

const at = (minutesAgo: number) => new Date(Date.now() - minutesAgo * 60_000).toISOString();

const sidebar = (page: Page) => page.locator('.sidebar-chat-section');
const group = (page: Page, name: string) => sidebar(page).getByRole('button', { name, exact: true });
const rows = (page: Page) => sidebar(page).locator('.conversation-item');

async function expand(page: Page, name: string) {
  const toggle = group(page, name);
  if ((await toggle.getAttribute('aria-expanded')) !== 'true') await toggle.click();
}

test('creates, renames and deletes a project from the sidebar', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fakeService);
  await expect(sidebar(page).getByText('No chats yet.')).toBeVisible();
  await sidebar(page).getByRole('button', { name: 'New project' }).click();
  const name = sidebar(page).getByRole('textbox', { name: 'New project name' });
  await expect(name).toBeFocused();
  await name.fill('  Travel plans ');
  await name.press('Enter');
  await expect(group(page, 'Travel plans')).toBeVisible();
  expect(
    (await requests(fakeService, '/chat-projects', 'POST')).map((r) => JSON.parse(r.body ?? '{}')),
  ).toEqual([{ name: 'Travel plans' }]);
  await expect(group(page, 'Travel plans')).toHaveClass(/active/);

  await sidebar(page).getByRole('button', { name: 'Travel plans options' }).click();
  const menu = page.getByRole('menu');
  await expect(menu).toBeVisible();
  await page.screenshot({ path: artifactPath('sidebar-project-menu.png') });
  await menu.getByRole('menuitem', { name: 'Rename' }).click();
  await expect(menu).toHaveCount(0);
  const rename = sidebar(page).getByRole('textbox', { name: 'Rename Travel plans' });
  await rename.fill('Trips');
  await rename.press('Enter');
  await expect(group(page, 'Trips')).toBeVisible();

  await sidebar(page).getByRole('button', { name: 'Trips options' }).click();
  await page.getByRole('menuitem', { name: 'Delete' }).click();
  const dialog = page.getByRole('dialog', { name: 'Confirm delete project' });
  await expect(dialog).toContainText(
    '\u201cTrips\u201d will be deleted. Its chats will move back to Conversations.',
  );
  await page.screenshot({ path: artifactPath('sidebar-delete-project-dialog.png') });
  await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
  await expect(group(page, 'Trips')).toHaveCount(0);
  expect(await requests(fakeService, '/chat-projects', 'GET')).not.toHaveLength(0);
  const deletes = await requests(fakeService, undefined, 'DELETE');
  expect(deletes.map((r) => r.path)).toEqual([expect.stringMatching(/^\/chat-projects\//)]);
});

test('moves a chat to a project and back, and rolls a failed move back with the error line', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  const [project] = await seedProjects(fakeService, ['Research']);
  const [chat] = await seedChats(fakeService, [{ title: 'Budget notes', updated_at: at(5) }]);
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fakeService);
  await expand(page, 'Conversations');
  await expand(page, 'Research');
  const conversations = sidebar(page).locator('.conversation-group').nth(0);
  const research = sidebar(page).locator('.conversation-group').nth(1);
  await expect(conversations.getByText('Budget notes')).toBeVisible();

  await sidebar(page).getByRole('button', { name: 'Budget notes options' }).click();
  const menu = page.getByRole('menu');
  await expect(menu.getByRole('menuitem', { name: 'Conversations' })).toBeDisabled();
  await page.screenshot({ path: artifactPath('sidebar-conversation-menu.png') });
  await menu.getByRole('menuitem', { name: 'Research' }).click();
  await expect(research.getByText('Budget notes')).toBeVisible();
  await expect(conversations.getByText('No chats.')).toBeVisible();

  await sidebar(page).getByRole('button', { name: 'Budget notes options' }).click();
  await expect(page.getByRole('menuitem', { name: 'Research' })).toBeDisabled();
  await page.getByRole('menuitem', { name: 'Conversations' }).click();
  await expect(conversations.getByText('Budget notes')).toBeVisible();
  // The list updates before the service has logged the request: wait for the log to catch up.
  await expect
    .poll(async () =>
      (await requests(fakeService, `/chat-conversations/${chat!.id}`, 'PATCH')).map((r) =>
        JSON.parse(r.body ?? '{}'),
      ),
    )
    .toEqual([{ project_id: project!.id }, { project_id: null }]);

  await fakeService.control('fail', {
    status: 500,
    path: `/chat-conversations/${chat!.id}`,
    method: 'PATCH',
    body: { detail: 'Move refused by the service' },
  });
  await sidebar(page).getByRole('button', { name: 'Budget notes options' }).click();
  await page.getByRole('menuitem', { name: 'Research' }).click();
  await expect(page.getByRole('alert').filter({ hasText: 'Move refused by the service' })).toBeVisible();
  await expect(conversations.getByText('Budget notes')).toBeVisible();
  await expect(research.getByText('Budget notes')).toHaveCount(0);
});

test('refuses a blank title without a request, renames and deletes a chat', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  const [chat] = await seedChats(fakeService, [{ title: 'Old title', updated_at: at(1) }]);
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fakeService);
  await expand(page, 'Conversations');
  await sidebar(page).getByRole('button', { name: 'Old title options' }).click();
  await page.getByRole('menuitem', { name: 'Rename' }).click();
  const input = sidebar(page).getByRole('textbox', { name: 'Rename Old title' });
  await expect(input).toBeFocused();
  await input.fill('   ');
  await input.press('Enter');
  await expect(sidebar(page).getByText('Enter a conversation title.')).toBeVisible();
  expect(await requests(fakeService, `/chat-conversations/${chat!.id}`, 'PATCH')).toEqual([]);
  await input.fill('New title');
  await input.press('Enter');
  await expect(rows(page).filter({ hasText: 'New title' })).toBeVisible();
  expect(
    (await requests(fakeService, `/chat-conversations/${chat!.id}`, 'PATCH')).map((r) =>
      JSON.parse(r.body ?? '{}'),
    ),
  ).toEqual([{ title: 'New title' }]);

  await sidebar(page).getByRole('button', { name: 'New title options' }).click();
  await page.getByRole('menuitem', { name: 'Delete' }).click();
  const dialog = page.getByRole('dialog', { name: 'Confirm delete chat' });
  await expect(dialog).toContainText('Delete chat?');
  await expect(dialog).toContainText('This cannot be undone.');
  await page.screenshot({ path: artifactPath('sidebar-delete-chat-dialog.png') });
  await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
  await expect(sidebar(page).getByText('No chats yet.')).toBeVisible();
  expect(await requests(fakeService, `/chat-conversations/${chat!.id}`, 'DELETE')).toHaveLength(1);
});

test('shows 30 rows, 75 after "Load more", and keeps expanded groups over a reload', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await seedProjects(fakeService, ['beta', 'Alpha', 'Écrits']);
  await seedChats(
    fakeService,
    Array.from({ length: 75 }, (_, i) => ({
      title: `Chat ${String(i).padStart(2, '0')}`,
      updated_at: at(i),
    })),
  );
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fakeService);
  await expect(sidebar(page).locator('.conversation-group-button')).toHaveText([
    'Conversations',
    'Alpha',
    'beta',
    'Écrits',
  ]);
  await expect(rows(page)).toHaveCount(0);
  await expand(page, 'Conversations');
  await expect(rows(page)).toHaveCount(30);
  await expect(rows(page).first()).toContainText('Chat 00');
  await sidebar(page).getByRole('button', { name: 'Load more' }).click();
  await expect(rows(page)).toHaveCount(75);
  await expect(sidebar(page).getByRole('button', { name: 'Load more' })).toHaveCount(0);
  await expand(page, 'beta');

  await page.reload();
  await expect(group(page, 'Conversations')).toHaveAttribute('aria-expanded', 'true');
  await expect(group(page, 'beta')).toHaveAttribute('aria-expanded', 'true');
  await expect(group(page, 'Alpha')).toHaveAttribute('aria-expanded', 'false');
  await expect(rows(page)).toHaveCount(30);
});

test('"New chat in" a project files the new chat there', async ({ page, appUrl, fakeService }) => {
  const [project] = await seedProjects(fakeService, ['Launch']);
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fakeService);
  await sidebar(page).getByRole('button', { name: 'New chat in Launch' }).click();
  await expect(group(page, 'Launch')).toHaveAttribute('aria-expanded', 'true');
  await expect(group(page, 'Launch')).toHaveClass(/active/);
  await fakeService.control('chat/turns', {
    script: [{ title: 'Launch checklist' }, { delta: 'Done.' }, { done: {} }],
  });
  const box = page.getByRole('textbox', { name: 'Ask Murtavine' });
  await box.fill('Make a checklist');
  await box.press('Enter');
  const launch = sidebar(page).locator('.conversation-group').nth(1);
  await expect(launch.getByText('Launch checklist')).toBeVisible();
  const frames = await fakeService.control<Array<{ frames: Array<Record<string, unknown>> }>>(
    'chat/frames',
    undefined,
    'GET',
  );
  const starts = frames.flatMap((s) => s.frames.filter((f) => f.type === 'start_turn'));
  expect(starts.map((f) => (f.conversation as { project_id: unknown }).project_id)).toEqual([project!.id]);
});

test('a streaming chat shows its spinner, then the new-response dot when it ends in the background', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await seedChats(fakeService, [{ title: 'Other chat', updated_at: at(60) }]);
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fakeService);
  await expand(page, 'Conversations');
  await fakeService.control('chat/turns', {
    script: [
      { title: 'Slow answer' },
      { delta: 'Working' },
      { wait: 1500 },
      { delta: ' on it.' },
      { done: {} },
    ],
  });
  const box = page.getByRole('textbox', { name: 'Ask Murtavine' });
  await box.fill('Take your time');
  await box.press('Enter');
  const slow = sidebar(page).locator('.conversation-row').filter({ hasText: 'Slow answer' });
  await expect(slow.getByRole('img', { name: 'Chat is streaming' })).toHaveAttribute('title', 'Streaming');
  await rows(page).filter({ hasText: 'Other chat' }).click();
  await expect(slow.getByRole('img', { name: 'Chat has new completed response' })).toHaveAttribute(
    'title',
    'New response',
  );
  await slow.locator('.conversation-item').click();
  await expect(slow.getByRole('img')).toHaveCount(0);
});

test('a conversation menu near the bottom of the window opens upward', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await page.setViewportSize({ width: 1100, height: 520 });
  await seedProjects(fakeService, ['One', 'Two', 'Three']);
  await seedChats(
    fakeService,
    Array.from({ length: 30 }, (_, i) => ({ title: `Row ${i}`, updated_at: at(i) })),
  );
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fakeService);
  await expand(page, 'Conversations');
  const last = sidebar(page).getByRole('button', { name: 'Row 29 options' });
  await last.scrollIntoViewIfNeeded();
  await last.click();
  const menu = page.getByRole('menu');
  await expect(menu).toHaveClass(/open-up/);
  const [trigger, box] = await Promise.all([last.boundingBox(), menu.boundingBox()]);
  expect(box!.y + box!.height).toBeLessThanOrEqual(trigger!.y);
  await page.keyboard.press('Escape');
  await expect(menu).toHaveCount(0);
});

test('deleting a project files its chats back under Conversations; a failed delete changes nothing', async ({
  page,
  appUrl,
  fakeService,
}) => {
  const [keep, drop] = await seedProjects(fakeService, ['Keep', 'Drop']);
  await seedChats(fakeService, [
    { title: 'Kept chat', project_id: keep!.id, updated_at: at(2) },
    { title: 'Filed chat', project_id: drop!.id, updated_at: at(1) },
  ]);
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fakeService);
  await expand(page, 'Conversations');
  await expand(page, 'Keep');
  await expand(page, 'Drop');

  await fakeService.control('fail', { status: 500, path: `/chat-projects/${keep!.id}`, method: 'DELETE' });
  await sidebar(page).getByRole('button', { name: 'Keep options' }).click();
  await page.getByRole('menuitem', { name: 'Delete' }).click();
  await page
    .getByRole('dialog', { name: 'Confirm delete project' })
    .getByRole('button', { name: 'Delete', exact: true })
    .click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect
    .poll(async () => (await requests(fakeService, `/chat-projects/${keep!.id}`, 'DELETE')).length)
    .toBe(1);
  await expect(group(page, 'Keep')).toBeVisible();
  await expect(page.locator('.error-banner')).toHaveCount(0);

  await sidebar(page).getByRole('button', { name: 'Drop options' }).click();
  await page.getByRole('menuitem', { name: 'Delete' }).click();
  await page
    .getByRole('dialog', { name: 'Confirm delete project' })
    .getByRole('button', { name: 'Delete', exact: true })
    .click();
  await expect(group(page, 'Drop')).toHaveCount(0);
  const conversations = sidebar(page).locator('.conversation-group').nth(0);
  await expect(conversations.getByText('Filed chat')).toBeVisible();
  await expect(sidebar(page).locator('.conversation-group').nth(1).getByText('Kept chat')).toBeVisible();
});
