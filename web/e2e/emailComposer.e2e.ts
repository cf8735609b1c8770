import type { Page } from '@playwright/test';
import { expect, test, type FakeService } from './support/fixtures';
import { requests } from './support/requestLog';
import { signInFromConnectScreen } from './support/session';

const NO_DRAFTS =
  'No active review drafts are available. Drafts may have expired, been sent, or been discarded.';
const COMPOSE = { activity: 'tool_call', tool: 'composeGmail', message: 'Prepared email draft: Q3 update' };

const pane = (page: Page) => page.getByRole('complementary', { name: 'Email composer' });

/** A turn whose assistant prepares one draft; the service lists it from the second listing on. */
async function draftingTurn(page: Page, fakeService: FakeService) {
  await fakeService.control('chat/turns', {
    script: [
      { title: 'Mail for the team' },
      {
        activity: COMPOSE,
        draft: { subject: 'Q3 update', to: ['grace@example.test'], bodyMarkdown: 'Hello team' },
        draftFromListing: 2,
      },
      { delta: 'I prepared the e-mail.' },
      { done: { activities: [COMPOSE] } },
    ],
  });
  const box = page.getByRole('textbox', { name: 'Ask Murtavine' });
  await box.fill('Write the Q3 mail');
  await box.press('Enter');
}

test.beforeEach(async ({ page, appUrl, fakeService }) => {
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fakeService);
});

test('a drafting turn opens the composer; an edit renders a preview; Send sends and closes the pane', async ({
  page,
  fakeService,
  artifactPath,
}) => {
  await draftingTurn(page, fakeService);
  await expect(pane(page)).toBeVisible();
  await expect(pane(page).getByRole('button', { name: 'Send email to grace@example.test' })).toBeVisible();
  await expect(pane(page)).toContainText('Gmail');
  const lists = (await requests(fakeService, undefined, 'GET')).filter((r) =>
    r.path.endsWith('/email-drafts'),
  );
  expect(lists.length).toBeGreaterThanOrEqual(2);

  const notice = page.locator('.email-draft-notice');
  await expect(notice).toContainText('Q3 update');
  await expect(notice.getByRole('button', { name: 'Open composer' })).toBeVisible();

  const preview = pane(page).locator('iframe');
  await expect(preview).toHaveAttribute('sandbox', 'allow-same-origin');
  await expect(preview).toHaveAttribute('title', 'Email preview: Q3 update');
  await pane(page).getByPlaceholder('Email body (markdown)').fill('Hello **everyone**');
  await expect(page.frameLocator('.email-draft-preview').locator('strong')).toHaveText('everyone');
  const previews = (await requests(fakeService, undefined, 'POST')).filter((r) =>
    r.path.endsWith('/render-preview'),
  );
  expect(previews).toHaveLength(1);
  expect(JSON.parse(previews[0]!.body ?? '{}')).toMatchObject({
    body: 'Hello **everyone**',
    to: ['grace@example.test'],
  });
  await pane(page)
    .getByRole('textbox')
    .first()
    .fill('grace@example.test, ada@example.test; ;bob@example.test');
  await page.screenshot({ path: artifactPath('email-composer-pane.png') });

  await pane(page)
    .getByRole('button', { name: /^Send email to / })
    .click();
  await expect(pane(page)).toHaveCount(0);
  const sends = (await requests(fakeService, undefined, 'POST')).filter((r) => r.path.endsWith('/send'));
  expect(sends.map((r) => JSON.parse(r.body ?? '{}'))).toEqual([
    {
      to: ['grace@example.test', 'ada@example.test', 'bob@example.test'],
      cc: [],
      bcc: [],
      subject: 'Q3 update',
      body: 'Hello **everyone**',
    },
  ]);

  await notice.getByRole('button', { name: 'Open composer' }).click();
  await expect(pane(page)).toContainText(NO_DRAFTS);
  await pane(page).getByRole('button', { name: 'Close email composer' }).click();
  await expect(pane(page)).toHaveCount(0);
});

test('opening the composer says when access expired or the drafts are gone', async ({
  page,
  fakeService,
}) => {
  await draftingTurn(page, fakeService);
  await expect(pane(page)).toBeVisible();
  await pane(page).getByRole('button', { name: 'Close email composer' }).click();
  const draftsPath = (await requests(fakeService, undefined, 'GET')).find((r) =>
    r.path.endsWith('/email-drafts'),
  )!.path;
  const notice = page.locator('.email-draft-notice');
  for (const [status, text] of [
    [403, 'Email draft access expired. Sign in again, then reopen the composer.'],
    [404, "This conversation's email drafts are no longer available."],
  ] as const) {
    await fakeService.control('fail', { status, method: 'GET', path: draftsPath, body: { detail: 'no' } });
    await notice.getByRole('button', { name: 'Open composer' }).click();
    await expect(pane(page).getByRole('alert')).toHaveText(text);
    await pane(page).getByRole('button', { name: 'Close email composer' }).click();
  }
  await notice.getByRole('button', { name: 'Open composer' }).click();
  await expect(pane(page).getByRole('button', { name: 'Discard draft' })).toBeVisible();
  await pane(page).getByRole('button', { name: 'Discard draft' }).click();
  await expect(pane(page)).toHaveCount(0);
  const cancels = (await requests(fakeService, undefined, 'POST')).filter((r) => r.path.endsWith('/cancel'));
  expect(cancels).toHaveLength(1);
  expect((await requests(fakeService, undefined, 'POST')).filter((r) => r.path.endsWith('/send'))).toEqual(
    [],
  );
});

test('the composer draws its fields and buttons like the other forms, not in the browser defaults', async ({
  page,
  fakeService,
  artifactPath,
}) => {
  await page.setViewportSize({ width: 1100, height: 760 });
  await draftingTurn(page, fakeService);
  await expect(pane(page).getByRole('button', { name: 'Send email to grace@example.test' })).toBeVisible();
  const looks = await page.evaluate(() => {
    const root = getComputedStyle(document.documentElement);
    const probe = document.createElement('span');
    probe.style.color = root.getPropertyValue('--auth-border');
    document.body.append(probe);
    const formBorder = getComputedStyle(probe).color;
    probe.remove();
    const controls = [
      ...document.querySelectorAll(
        'aside[aria-label="Email composer"] input, aside[aria-label="Email composer"] textarea, aside[aria-label="Email composer"] .email-draft-carousel button, .email-draft-notice button',
      ),
    ];
    return {
      formBorder,
      controls: controls.map((el) => {
        const style = getComputedStyle(el);
        return {
          name: el.getAttribute('aria-label') || el.getAttribute('placeholder') || el.textContent,
          field: el.tagName !== 'BUTTON',
          radius: parseFloat(style.borderTopLeftRadius),
          borderStyle: style.borderTopStyle,
          borderColor: style.borderTopColor,
          height: el.getBoundingClientRect().height,
        };
      }),
    };
  });
  expect(looks.controls.length).toBeGreaterThanOrEqual(8);
  for (const control of looks.controls) {
    expect(control.radius, control.name).toBeGreaterThanOrEqual(6);
    expect(control.borderStyle, control.name).toBe('solid');
    expect(control.height, control.name).toBeGreaterThanOrEqual(28);
  }
  const fields = looks.controls.filter((c) => c.field);
  expect(fields).toHaveLength(5);
  for (const field of fields) expect(field.borderColor, field.name).toBe(looks.formBorder);
  await page.screenshot({ path: artifactPath('email-composer-styled.png') });
});
