// What a keyboard user meets: form screens that focus their first field,
// modal dialogs that hold the focus, the reader's full screen and its folder tree.
import type { Locator, Page } from '@playwright/test';
import { expect, test, type FakeService } from './support/fixtures';
import { signIn } from './support/session';

const ADA = { email: 'ada@example.test', password: 'correct-horse' };

const insideOf = (dialog: Locator) => dialog.evaluate((el) => el.contains(document.activeElement));

/** Tab and Shift+Tab, each more times than the dialog has controls, never leave it. */
async function expectTabStaysInside(page: Page, dialog: Locator) {
  const controls = await dialog.evaluate(
    (el) => el.querySelectorAll('button:not([disabled]), a[href], input, select, textarea').length,
  );
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let i = 0; i < controls + 2; i += 1) {
      await page.keyboard.press(key);
      expect(await insideOf(dialog), `${key} #${i + 1}`).toBe(true);
    }
  }
}

test('the connect, sign-in and registration screens focus their first field', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await fakeService.reset({ allowedRegistrationDomains: ['example.test'] });
  await page.goto(`${appUrl}/`);
  const address = page.getByLabel('Murtavine URL');
  await expect(address).toBeFocused();

  // Nothing listens on the discard port: the failure leaves the focus in the field to fix it.
  await page.keyboard.type('http://127.0.0.1:9');
  await page.keyboard.press('Enter');
  await expect(page.locator('.login-error')).toHaveText('Server could not be reached');
  await expect(address).toBeFocused();
  await page.keyboard.press('ControlOrMeta+A');
  await page.keyboard.type(fakeService.url);
  await page.keyboard.press('Enter');

  await expect(page.getByRole('heading', { name: 'Sign in to Murtavine' })).toBeVisible();
  await expect(page.getByLabel('Email')).toBeFocused();
  // Sign-up is three Tabs on: past the password and Continue, never the back arrow.
  for (let i = 0; i < 3; i += 1) await page.keyboard.press('Tab');
  await expect(page.getByRole('button', { name: 'Sign up' })).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.getByRole('heading', { name: 'Create your workspace account' })).toBeVisible();
  await expect(page.getByLabel('Full name')).toBeFocused();

  await page.getByRole('button', { name: 'Back to workspace' }).click();
  await expect(page.getByLabel('Email')).toBeFocused();
  await page.keyboard.type(ADA.email);
  await page.keyboard.press('Tab');
  await page.keyboard.type(ADA.password);
  await page.keyboard.press('Enter');
  await expect(page.getByText('Ada Admin', { exact: true })).toBeVisible();
});

interface Seeded {
  id: string;
}

async function seedSidebar(fake: FakeService) {
  const { projects } = await fake.control<{ projects: Seeded[] }>('chat/projects', { names: ['Travel'] });
  await fake.control('chat/conversations', {
    conversations: [{ title: 'Packing list', project_id: projects[0]!.id }],
  });
}

const sidebar = (page: Page) => page.locator('.sidebar-chat-section');

test('every modal takes the focus, keeps Tab inside, closes on Escape and gives the focus back', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await seedSidebar(fakeService);
  await signIn(page, appUrl, fakeService);
  const travel = sidebar(page).getByRole('button', { name: 'Travel', exact: true });
  if ((await travel.getAttribute('aria-expanded')) !== 'true') await travel.click();
  const profile = page.locator('.profile-trigger');

  const cases: Array<{
    name: string;
    open: () => Promise<void>;
    focused: (dialog: Locator) => Locator;
    opener: Locator;
  }> = [
    {
      name: 'Confirm log out',
      open: async () => {
        await profile.click();
        await page.getByRole('menuitem', { name: 'Log out' }).click();
      },
      focused: (dialog) => dialog.getByRole('button', { name: 'Cancel' }),
      opener: profile,
    },
    {
      name: 'Confirm delete chat',
      open: async () => {
        await sidebar(page).getByRole('button', { name: 'Packing list options' }).click();
        await page.getByRole('menuitem', { name: 'Delete' }).click();
      },
      focused: (dialog) => dialog.getByRole('button', { name: 'Cancel' }),
      opener: sidebar(page).getByRole('button', { name: 'Packing list options' }),
    },
    {
      name: 'Confirm delete project',
      open: async () => {
        await sidebar(page).getByRole('button', { name: 'Travel options' }).click();
        await page.getByRole('menuitem', { name: 'Delete' }).click();
      },
      focused: (dialog) => dialog.getByRole('button', { name: 'Cancel' }),
      opener: sidebar(page).getByRole('button', { name: 'Travel options' }),
    },
    {
      name: 'Settings',
      open: async () => {
        await profile.click();
        await page.getByRole('menuitem', { name: 'Settings' }).click();
      },
      focused: (dialog) => dialog.getByRole('textbox').first(),
      opener: profile,
    },
  ];

  for (const { name, open, focused, opener } of cases) {
    await test.step(name, async () => {
      await open();
      const dialog = page.getByRole('dialog', { name });
      await expect(dialog).toBeVisible();
      await expect(focused(dialog)).toBeFocused();
      if (name === 'Confirm log out')
        await page.screenshot({ path: artifactPath('keyboard-logout-focus.png') });
      await expectTabStaysInside(page, dialog);
      await page.keyboard.press('Escape');
      await expect(dialog).toHaveCount(0);
      await expect(opener).toBeFocused();
    });
  }
  // Nothing was deleted and nobody signed out: Escape only cancelled.
  await expect(sidebar(page).getByText('Packing list')).toBeVisible();
  await expect(profile).toBeVisible();
});

test('the file areas dialogs: the members dialog focuses its field, the delete question its Cancel', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await signIn(page, appUrl, fakeService);
  await page.goto(`${appUrl}/files`);
  const areas = page.getByRole('region', { name: 'File areas' });
  const finance = areas.getByRole('button', { name: 'Finance', exact: true });
  await finance.hover();
  const manage = areas.getByRole('button', { name: 'Manage Finance members' });
  await manage.click();
  const members = page.getByRole('dialog', { name: 'Finance members' });
  await expect(members.getByRole('textbox', { name: 'Person' })).toBeFocused();
  await expectTabStaysInside(page, members);
  await page.keyboard.press('Escape');
  await expect(members).toHaveCount(0);
  await expect(manage).toBeFocused();

  await finance.hover();
  await areas.getByRole('button', { name: 'Finance folder menu' }).click();
  const deleteItem = areas.getByRole('menuitem', { name: 'Delete' });
  await deleteItem.click();
  const question = page.getByRole('alertdialog', { name: 'Delete "Finance"?' });
  await expect(question.getByRole('button', { name: 'Cancel' })).toBeFocused();
  await expectTabStaysInside(page, question);
  // Enter on the focused Cancel answers no.
  await page.keyboard.press('Enter');
  await expect(question).toHaveCount(0);
  await expect(finance).toBeVisible();
});

async function seedReader(fake: FakeService) {
  await fake.control('knowledge/seed', {
    documents: [
      { path: 'docs/a.md', title: 'Doc A', content: '# Doc A\n\nFirst document.\n' },
      { path: 'docs/guide/deep/x.md', title: 'X', content: '# X\n' },
      { path: 'docs/guide/intro.md', title: 'Intro', content: '# Intro\n' },
    ],
    assets: [
      {
        path: 'docs/guide/pic.png',
        contentType: 'image/png',
        base64:
          'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
      },
    ],
  });
  await fake.control('chat/conversations', {
    conversations: [
      {
        title: 'Reading',
        messages: [
          { role: 'user', content: 'Where is it?' },
          {
            role: 'assistant',
            content: 'In the guide [1].',
            citations: [
              {
                type: 'murtavine_document',
                path: 'docs/a.md',
                title: 'Doc A',
                content: 'q',
                citation_index: 1,
              },
            ],
            activities: [{ type: 'file_change', action: 'changed', path: 'docs/guide', kind: 'folder' }],
          },
        ],
      },
    ],
  });
}

async function openReadingChat(page: Page) {
  const group = sidebar(page).getByRole('button', { name: 'Conversations', exact: true });
  if ((await group.getAttribute('aria-expanded')) !== 'true') await group.click();
  await sidebar(page).locator('.conversation-item').filter({ hasText: 'Reading' }).click();
}

test('the full-screen reader closes on Escape', async ({ page, appUrl, fakeService }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await seedReader(fakeService);
  await signIn(page, appUrl, fakeService);
  await openReadingChat(page);
  const block = page.locator('.message-list .source-block');
  if (!(await block.evaluate((el) => (el as HTMLDetailsElement).open)))
    await block.locator('summary').click();
  await block.locator('.source-card').first().click();
  const reader = page.getByRole('region', { name: 'Document reader' });
  await expect(reader.getByRole('heading', { name: 'Doc A', level: 2 })).toBeVisible();

  await reader.getByRole('button', { name: 'Fullscreen' }).click();
  await expect(reader).toHaveClass(/is-fullscreen/);
  await page.keyboard.press('Escape');
  await expect(reader).not.toHaveClass(/is-fullscreen/);
  await expect(reader.getByRole('button', { name: 'Fullscreen' })).toBeVisible();
  await expect(page.getByRole('separator', { name: 'Resize document reader' })).toHaveCount(1);
});

test('the reader folder tree: one Tab stop, arrows move, right opens, left closes, Enter opens', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await seedReader(fakeService);
  await signIn(page, appUrl, fakeService);
  await openReadingChat(page);
  await page.locator('.message-list .change-card[title="docs/guide"]').click();
  const pane = page.getByRole('region', { name: 'Folder explorer' });
  const tree = pane.getByRole('tree');
  // A row's name starts with its own; an open folder's goes on with its rows.
  const item = (path: string) =>
    tree.getByRole('treeitem', { name: new RegExp(`^${path.split('/').pop()!.replace('.', '\\.')}`) });
  await expect(item('docs/guide/pic.png')).toBeVisible();

  // Tab from the pane's title reaches the first row, and the next Tab leaves the tree.
  await pane.locator('.document-reader-title').click();
  await page.keyboard.press('Tab');
  await expect(item('docs/guide/deep')).toBeFocused();

  await page.keyboard.press('ArrowRight');
  await expect(item('docs/guide/deep')).toHaveAttribute('aria-expanded', 'true');
  await expect(item('docs/guide/deep/x.md')).toBeVisible();
  await expect(item('docs/guide/deep')).toBeFocused();
  await page.keyboard.press('ArrowRight');
  await expect(item('docs/guide/deep/x.md')).toBeFocused();
  await page.screenshot({ path: artifactPath('keyboard-folder-tree.png') });
  await page.keyboard.press('ArrowDown');
  await expect(item('docs/guide/intro.md')).toBeFocused();
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowLeft');
  await expect(item('docs/guide/deep')).toBeFocused();
  await page.keyboard.press('ArrowLeft');
  await expect(item('docs/guide/deep')).toHaveAttribute('aria-expanded', 'false');
  await expect(item('docs/guide/deep/x.md')).toHaveCount(0);

  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await expect(item('docs/guide/pic.png')).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await expect(item('docs/guide/pic.png')).toBeFocused();
  await expect(tree.locator('[role="treeitem"][tabindex="0"]')).toHaveCount(1);
  await page.keyboard.press('Tab');
  expect(await tree.evaluate((el) => el.contains(document.activeElement))).toBe(false);
  await page.keyboard.press('Shift+Tab');
  await expect(item('docs/guide/pic.png')).toBeFocused();

  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  await expect(
    page.getByRole('region', { name: 'Document reader' }).getByRole('heading', { name: 'Intro', level: 2 }),
  ).toBeVisible();
});

test('the file areas carry no tree roles: their rows are buttons that Tab reaches in order', async ({
  page,
  appUrl,
  fakeService,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await signIn(page, appUrl, fakeService);
  await page.goto(`${appUrl}/files`);
  const areas = page.getByRole('region', { name: 'File areas' });
  await expect(areas.getByRole('button', { name: 'Finance', exact: true })).toBeVisible();
  await expect(areas.getByRole('tree')).toHaveCount(0);

  await areas.getByRole('heading', { name: 'Files' }).click();
  const order = ['Add folder', 'Open file drop', 'Workspace', 'Private', 'Skills'];
  for (const name of order) {
    await page.keyboard.press('Tab');
    await expect(
      areas.getByRole(name === 'Open file drop' ? 'link' : 'button', { name, exact: true }),
    ).toBeFocused();
  }
  // Enter opens the focused folder.
  await page.keyboard.press('Enter');
  await expect(areas.getByRole('button', { name: 'Skills', exact: true })).toHaveAttribute(
    'aria-expanded',
    'true',
  );
});
