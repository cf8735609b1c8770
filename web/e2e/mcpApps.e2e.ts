import type { Locator, Page } from '@playwright/test';
import { expect, test, type FakeService } from './support/fixtures';
import { requests } from './support/requestLog';

const MAX = { email: 'max@example.test', password: 'battery-staple' };

async function signIn(page: Page, appUrl: string, serviceUrl: string) {
  await page.goto(`${appUrl}/`);
  await page.getByLabel('Murtavine URL').fill(serviceUrl);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Email').fill(MAX.email);
  await page.getByLabel('Password').fill(MAX.password);
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByRole('region', { name: 'Murtavine intelligence hub' })).toBeVisible();
}

async function openApps(page: Page, section: 'Apps' | 'MCP' = 'Apps') {
  await page.locator('.profile-trigger').click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.getByRole('tab', { name: /^Apps/ }).click();
  await dialog.getByRole('tab', { name: section, exact: true }).click();
  return dialog;
}

const seed = (service: FakeService, body: Record<string, unknown>) =>
  service.control<{ servers: Array<{ id: string }> }>('mcp', { email: MAX.email, ...body });

const appCard = (dialog: Locator, key: string) => dialog.locator(`[data-app-key="${key}"]`);

test.describe('settings: apps and MCP servers', () => {
  test.use({ viewport: { width: 1280, height: 860 } });

  test('a duplicate header key is refused whatever the transport; nothing is sent', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    await signIn(page, appUrl, fakeService.url);
    const dialog = await openApps(page, 'MCP');
    await expect(dialog.getByText('No MCP servers connected')).toBeVisible();
    await page.screenshot({ path: artifactPath('mcp-empty-list.png') });

    await dialog.getByRole('tab', { name: 'Apps', exact: true }).click();
    await dialog.getByRole('button', { name: '+ Add MCP' }).click();
    await expect(dialog.getByRole('heading', { name: 'Connect to a custom MCP' })).toBeVisible();
    await expect(dialog.getByRole('tab', { name: 'MCP', exact: true })).toHaveClass(/active/);

    await dialog.getByLabel('Name').fill('Remote docs');
    await dialog.getByLabel('URL').fill('https://docs.example.test/mcp');
    await dialog.getByLabel('header key').fill('X-Team');
    await dialog.getByLabel('header value').fill('one');
    await dialog.getByRole('button', { name: '+ Add header' }).click();
    await dialog.getByLabel('header key').nth(1).fill('X-Team ');
    await dialog.getByLabel('header value').nth(1).fill('two');
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await expect(dialog.getByText('Headers contains a duplicate key: X-Team.')).toBeVisible();
    await page.screenshot({ path: artifactPath('mcp-form-duplicate-key.png') });

    // The header rows still count, whatever the transport.
    await dialog.getByRole('button', { name: 'STDIO' }).click();
    await dialog.getByLabel('Command to launch').fill('fs-mcp');
    await page.screenshot({ path: artifactPath('mcp-form-stdio.png') });
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await expect(dialog.getByText('Headers contains a duplicate key: X-Team.')).toBeVisible();
    expect(await requests(fakeService, '/integrations/mcp', 'POST')).toEqual([]);

    // Cancel drops the rows: the next form starts with one empty header.
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.getByRole('tab', { name: 'Apps', exact: true }).click();
    await dialog.getByRole('button', { name: '+ Add MCP' }).click();
    await expect(dialog.getByLabel('header key')).toHaveValue('');
  });

  test('adds a stdio server with empty sections', async ({ page, appUrl, fakeService, artifactPath }) => {
    await signIn(page, appUrl, fakeService.url);
    const dialog = await openApps(page);
    await dialog.getByRole('button', { name: '+ Add MCP' }).click();
    await dialog.getByRole('button', { name: 'STDIO' }).click();
    await dialog.getByLabel('Name').fill(' Files ');
    await dialog.getByLabel('Command to launch').fill('fs-mcp serve');
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await expect(dialog.getByText('MCP server added.')).toBeVisible();
    const creates = await requests(fakeService, '/integrations/mcp', 'POST');
    expect(creates.map((r) => r.body)).toEqual([
      '{"label":"Files","transport":"stdio","command":"fs-mcp serve","args":null,"env":null,"env_passthrough":null,"cwd":null,"enabled":true}',
    ]);
    await expect(dialog.getByRole('heading', { name: 'Files' })).toBeVisible();
    await expect(dialog.getByText('STDIO', { exact: true })).toBeVisible();
    await page.screenshot({ path: artifactPath('mcp-list-added.png') });
  });

  test('edits a server with a stored header: untouched it is not sent, a new value sends one entry', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    const { servers } = await seed(fakeService, {
      servers: [
        {
          label: 'Search',
          transport: 'streamable_http',
          url: 'https://search.example.test/mcp',
          headers: { Authorization: 'Bearer stored-secret' },
        },
      ],
    });
    const id = servers[0]!.id;
    await signIn(page, appUrl, fakeService.url);
    const dialog = await openApps(page, 'MCP');
    await expect(dialog.getByText('Streamable HTTP · headers stored')).toBeVisible();
    await dialog.getByRole('button', { name: 'Edit MCP server' }).click();
    await expect(dialog.getByRole('heading', { name: 'Edit MCP server' })).toBeVisible();
    const keys = dialog.getByLabel('header key');
    const values = dialog.getByLabel('header value');
    await expect(keys).toHaveCount(1);
    await expect(keys).toHaveValue('Authorization');
    await expect(values).toHaveAttribute('type', 'password');
    expect(await values.inputValue()).toHaveLength(15);
    await page.screenshot({ path: artifactPath('mcp-form-edit.png') });

    await dialog.getByLabel('Name').fill('Search v2');
    await dialog.getByRole('button', { name: 'Save changes' }).click();
    await expect(dialog.getByText('MCP server updated.')).toBeVisible();
    await dialog.getByRole('button', { name: 'Edit MCP server' }).click();
    await dialog.getByLabel('header value').fill('Bearer fresh');
    await dialog.getByRole('button', { name: 'Save changes' }).click();
    await expect(dialog.getByText('MCP server updated.')).toBeVisible();

    const patches = (await requests(fakeService, `/integrations/mcp/${id}`, 'PATCH')).map((r) =>
      JSON.parse(r.body ?? '{}'),
    );
    expect(patches).toHaveLength(2);
    expect(patches[0]).not.toHaveProperty('headers');
    expect(patches[0]).toMatchObject({ label: 'Search v2', url: 'https://search.example.test/mcp' });
    expect(patches[1].headers).toEqual({ Authorization: 'Bearer fresh' });
  });

  test('a failed switch goes back; "Authenticate" in a browser sends nothing', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    const { servers } = await seed(fakeService, {
      servers: [
        { label: 'Tracker', transport: 'streamable_http', url: 'https://t.example.test/mcp' },
        { label: 'Needs sign-in', transport: 'sse', url: 'https://s.example.test/sse', auth_required: true },
      ],
    });
    await signIn(page, appUrl, fakeService.url);
    const dialog = await openApps(page, 'MCP');
    const tracker = dialog.locator(`[data-connection-id="${servers[0]!.id}"]`);
    await fakeService.control('fail', {
      status: 500,
      method: 'PATCH',
      path: `/integrations/mcp/${servers[0]!.id}`,
      body: { detail: 'Switch refused' },
    });
    await tracker.getByRole('button', { name: 'Disable MCP server' }).click();
    await expect(dialog.getByText(/Switch refused/)).toBeVisible();
    await expect(tracker.getByRole('button', { name: 'Disable MCP server' })).toBeEnabled();

    const other = dialog.locator(`[data-connection-id="${servers[1]!.id}"]`);
    await expect(other.getByText('SSE', { exact: true })).toBeVisible();
    await expect(
      other.getByText('Authentication required. Connect this MCP server before agent runs can use it.'),
    ).toBeVisible();
    const before = (await requests(fakeService, `/integrations/mcp/${servers[1]!.id}/auth-url`)).length;
    await other.getByRole('button', { name: 'Authenticate' }).click();
    await expect(dialog.getByText('MCP OAuth is only available in the desktop app.')).toBeVisible();
    expect((await requests(fakeService, `/integrations/mcp/${servers[1]!.id}/auth-url`)).length).toBe(before);
    await page.screenshot({ path: artifactPath('mcp-list-browser-refusal.png') });
  });

  test('managed apps: Notion refused in a browser with "Continue setup"; an unknown app', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    // Keys that name Object members are unknown apps like any other.
    await seed(fakeService, {
      extraApps: [
        { app_key: 'constructor', label: 'Odd Constructor' },
        { app_key: '__proto__', label: 'Odd Proto' },
      ],
    });
    await signIn(page, appUrl, fakeService.url);
    const dialog = await openApps(page);
    await expect(
      dialog.getByText('Apps setup is available in the desktop app because OAuth completes locally.'),
    ).toBeVisible();
    for (const [key, label] of [
      ['acme_docs', 'Acme Docs'],
      ['constructor', 'Odd Constructor'],
      ['__proto__', 'Odd Proto'],
    ] as const) {
      const unknown = appCard(dialog, key);
      await expect(unknown.getByRole('heading', { name: label })).toBeVisible();
      await expect(unknown.locator('.managed-app-logo-slot')).toBeEmpty();
      await expect(unknown.locator('.managed-app-description')).toHaveText('');
    }
    await page.screenshot({ path: artifactPath('apps-catalogue.png') });

    const notion = appCard(dialog, 'notion');
    await notion.getByRole('button', { name: 'Connect' }).click();
    await expect(dialog.getByText('Managed app OAuth is only available in the desktop app.')).toBeVisible();
    await expect(notion.getByRole('button', { name: 'Continue setup' })).toBeVisible();
    await expect(notion.getByText('Setup required')).toBeVisible();
    const connects = (await requests(fakeService, '/integrations/mcp/apps/notion', 'POST')).length;
    await notion.getByRole('button', { name: 'Continue setup' }).click();
    expect((await requests(fakeService, '/integrations/mcp/apps/notion', 'POST')).length).toBe(connects);
    await page.screenshot({ path: artifactPath('apps-notion-refused.png') });
  });

  test('managed apps: GitHub by token, closing ignored while the save runs', async ({
    page,
    appUrl,
    fakeService,
    artifactPath,
  }) => {
    await signIn(page, appUrl, fakeService.url);
    const dialog = await openApps(page);
    await appCard(dialog, 'github').getByRole('button', { name: 'Connect' }).click();
    const github = page.getByRole('dialog', { name: 'Configure GitHub MCP token' });
    await expect(github).toBeVisible();
    await expect(dialog).toHaveClass(/settings-modal-obscured/);
    const field = github.getByLabel('Personal access token');
    await expect(field).toBeFocused();
    const save = github.getByRole('button', { name: 'Save token' });
    await field.fill('   ');
    await expect(save).toBeDisabled();
    // A click beside the dialog does nothing.
    await page.mouse.click(5, 5);
    await expect(github).toBeVisible();

    await field.fill('not-a-token');
    await save.click();
    await expect(github.getByText(/not a GitHub personal access token/)).toBeVisible();
    await expect(field).toHaveValue('not-a-token');
    await page.screenshot({ path: artifactPath('apps-github-error.png') });

    const pat = `github_pat_${'x1'.repeat(20)}`;
    await field.fill(`  ${pat}  `);
    const tokenPath = '/integrations/mcp/apps/github/token';
    const sent = (await requests(fakeService, tokenPath, 'POST')).length;
    await fakeService.control('hold', { path: tokenPath, method: 'POST' });
    await save.click();
    await expect.poll(async () => (await requests(fakeService, tokenPath, 'POST')).length).toBe(sent + 1);
    await expect(github.getByRole('button', { name: 'Saving…' })).toBeDisabled();
    await expect(github.getByRole('button', { name: 'Cancel', exact: true })).toBeDisabled();
    await github.getByRole('button', { name: 'Cancel GitHub token setup' }).click();
    await page.keyboard.press('Escape');
    await expect(github).toBeVisible();
    await expect(dialog).toBeVisible();
    expect(await fakeService.control('release')).toEqual({ released: 1 });
    await expect(github).toBeHidden();
    await expect(dialog.getByText('GitHub connected.')).toBeVisible();
    await expect(appCard(dialog, 'github').getByText('Connected')).toBeVisible();
    const tokens = await requests(fakeService, tokenPath, 'POST');
    expect(JSON.parse(tokens.at(-1)?.body ?? '{}')).toEqual({ token: pat });
    await page.screenshot({ path: artifactPath('apps-github-connected.png') });

    // Escape in the reopened dialog closes only it.
    await appCard(dialog, 'github').getByRole('button', { name: 'Reconnect GitHub' }).click();
    await expect(github).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(github).toBeHidden();
    await expect(dialog).toBeVisible();
  });
});
