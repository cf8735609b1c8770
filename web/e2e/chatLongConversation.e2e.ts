import type { Page } from '@playwright/test';
import { expect, test, type FakeService } from './support/fixtures';
import { signInFromConnectScreen } from './support/session';

const MESSAGES = 300;
const TITLE = 'A long history';

function storedAnswer(i: number): string {
  return [
    `## Answer ${i}`,
    '',
    `Figures for period ${i}.`,
    '',
    '| Region | Revenue |',
    '|---|---:|',
    `| North | ${i}.1 M |`,
    '',
    '```ts',
    `const total${i} = ${i};`,
    '```',
  ].join('\n');
}

async function seedLongConversation(fakeService: FakeService) {
  const messages = Array.from({ length: MESSAGES }, (_, i) =>
    i % 2 === 0
      ? { role: 'user', content: `Question ${i}` }
      : { role: 'assistant', content: i === MESSAGES - 1 ? 'The last answer.' : storedAnswer(i) },
  );
  await fakeService.control('chat/conversations', { conversations: [{ title: TITLE, messages }] });
}

async function openConversation(page: Page, title: string) {
  const section = page.locator('.sidebar-chat-section');
  const group = section.getByRole('button', { name: 'Conversations', exact: true });
  if ((await group.getAttribute('aria-expanded')) !== 'true') await group.click();
  await section.locator('.conversation-item', { hasText: title }).first().click();
}

const list = (page: Page) => page.locator('.message-list');
const articles = (page: Page) => page.locator('.message-list article.message');
const gapBelow = (page: Page) =>
  list(page).evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);

test.beforeEach(async ({ page, appUrl, fakeService }) => {
  await seedLongConversation(fakeService);
  await page.setViewportSize({ width: 1100, height: 700 });
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fakeService);
  await openConversation(page, TITLE);
  await expect(page.getByText('The last answer.')).toBeVisible();
});

test('a long conversation opens at its end with only the messages near it drawn', async ({
  page,
  artifactPath,
}) => {
  await expect.poll(() => gapBelow(page)).toBeLessThanOrEqual(24);
  const drawn = await articles(page).count();
  expect(drawn).toBeGreaterThan(2);
  expect(drawn).toBeLessThan(40);
  // What is drawn fills the list, with room to scroll up.
  expect(await list(page).evaluate((el) => el.scrollHeight > el.clientHeight * 1.5)).toBe(true);
  await page.screenshot({ path: artifactPath('chat-long-conversation.png') });
});

test('scrolling up draws earlier messages without moving what the reader sees, up to the first', async ({
  page,
}) => {
  // About 150 wheel steps, each waiting for two frames and reading the list four times.
  test.setTimeout(120_000);
  const box = await list(page).boundingBox();
  if (!box) throw new Error('no message list');
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const firstDrawn = () => articles(page).first().textContent();
  let widenings = 0;
  for (let step = 0; step < 400 && (await firstDrawn()) !== 'Question 0'; step += 1) {
    const before = await firstDrawn();
    // The article at the top of the view, and where it is.
    const seen = await list(page).evaluate((el) => {
      const top = el.getBoundingClientRect().top;
      const shown = Array.from(el.querySelectorAll('article')).find(
        (a) => a.getBoundingClientRect().bottom > top + 1,
      );
      return shown ? { text: shown.textContent, top: shown.getBoundingClientRect().top } : null;
    });
    await page.mouse.wheel(0, -300);
    // The scroll, then the drawing it leads to.
    await page.evaluate(
      () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
    );
    if ((await firstDrawn()) !== before && seen) {
      widenings += 1;
      // The wheel moves the view by at most its 300 pixels; messages drawn above do not push
      // the one in view down by their height as well.
      const after = await list(page).evaluate((el, text) => {
        const same = Array.from(el.querySelectorAll('article')).find((a) => a.textContent === text);
        return same ? same.getBoundingClientRect().top : null;
      }, seen.text);
      expect(after).not.toBeNull();
      expect((after as number) - seen.top).toBeGreaterThanOrEqual(-1);
      expect((after as number) - seen.top).toBeLessThanOrEqual(301);
    }
  }
  expect(await firstDrawn()).toBe('Question 0');
  expect(widenings).toBeGreaterThan(5);
  await expect(page.getByText('Question 0', { exact: true })).toBeVisible();
});

test('while an answer is followed in a long conversation, the messages far above are let go', async ({
  page,
  fakeService,
}) => {
  // Six whole turns on a loaded machine.
  test.setTimeout(90_000);
  for (let turn = 0; turn < 6; turn += 1) {
    await fakeService.control('chat/turns', {
      script: [
        { generate: { text: `${storedAnswer(1000 + turn)}\n\nEnd of turn ${turn}.`, chunk: 40 } },
        { done: {} },
      ],
    });
    const box = page.getByRole('textbox', { name: 'Ask Murtavine' });
    await box.fill(`Follow-up ${turn}`);
    await box.press('Enter');
    await expect(page.getByText(`End of turn ${turn}.`)).toBeVisible();
    await expect(page.getByRole('button', { name: 'Stop generation' })).toHaveCount(0);
  }
  await expect.poll(() => gapBelow(page)).toBeLessThanOrEqual(24);
  expect(await articles(page).count()).toBeLessThan(40);
  await expect(articles(page).last()).toContainText('End of turn 5.');
});
