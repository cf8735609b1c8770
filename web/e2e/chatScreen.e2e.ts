import type { Page } from '@playwright/test';
import { expect, test, type FakeService } from './support/fixtures';
import { signInFromConnectScreen } from './support/session';

interface SocketLog {
  socket: number;
  open: boolean;
  frames: Array<Record<string, unknown>>;
  closeCode: number | null;
  closeReason: string | null;
}

const socketsOf = (fakeService: FakeService) =>
  fakeService.control<SocketLog[]>('chat/frames', undefined, 'GET');

/** Sockets that started, appended to or followed a turn (the session socket only authenticates). */
async function turnSockets(fakeService: FakeService) {
  return (await socketsOf(fakeService)).filter((s) => s.frames.some((f) => f.type !== 'authenticate'));
}

const framesOfType = async (fakeService: FakeService, type: string) =>
  (await socketsOf(fakeService)).flatMap((s) => s.frames.filter((f) => f.type === type));

const queueTurn = (fakeService: FakeService, script: unknown[]) =>
  fakeService.control('chat/turns', { script });

async function send(page: Page, text: string) {
  const box = page.getByRole('textbox', { name: 'Ask Murtavine' });
  await box.fill(text);
  await box.press('Enter');
}

const answers = (page: Page) => page.locator('.message-list article.message.assistant');
const userMessages = (page: Page) => page.locator('.message-list article.message.user');

test.beforeEach(async ({ page, appUrl, fakeService }) => {
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fakeService);
});

test('a question streams its answer in, then shows the stored answer with its actions', async ({
  page,
  fakeService,
  artifactPath,
}) => {
  const consoleLines: string[] = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  await expect(
    page.getByRole('heading', { name: /^Good (Morning|Afternoon|Evening), Ada Admin$/ }),
  ).toBeVisible();
  await page.screenshot({ path: artifactPath('chat-empty.png') });
  await queueTurn(fakeService, [
    { title: 'Quarterly plan' },
    { delta: '## Plan\n\n' },
    { activity: { activity: 'search', message: 'Searching the knowledge base' } },
    { delta: 'First **point**. ' },
    { wait: 600 },
    { delta: 'Second point.' },
    { wait: 600 },
    { done: {} },
  ]);
  await send(page, 'What is the **plan** <b>now</b>?');

  // The user's words stay as typed; the composer moved below the list and emptied.
  await expect(userMessages(page)).toHaveCount(1);
  await expect(userMessages(page).locator('p')).toHaveText('What is the **plan** <b>now</b>?');
  await expect(userMessages(page).locator('b, strong')).toHaveCount(0);
  await expect(page.locator('.bottom-composer textarea')).toHaveValue('');
  await expect(page.getByRole('button', { name: 'Stop generation' })).toBeVisible();
  await expect(answers(page).locator('h2')).toHaveText('Plan');
  await page.screenshot({ path: artifactPath('chat-streaming.png') });

  await expect(page.getByRole('button', { name: 'Stop generation' })).toHaveCount(0, { timeout: 10_000 });
  await expect(answers(page)).toHaveCount(1);
  await expect(answers(page).locator('.assistant-reply-block')).toContainText('First point. Second point.');
  await expect(answers(page).getByRole('button', { name: 'Copy message' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Send message' })).toBeDisabled();

  const [start] = await framesOfType(fakeService, 'start_turn');
  expect(start?.message).toBe('What is the **plan** <b>now</b>?');
  await expect.poll(async () => (await turnSockets(fakeService)).filter((s) => s.open).length).toBe(0);
  const conversations = await page.evaluate(async (base) => {
    const token = JSON.parse(localStorage.getItem('murtavine.auth.v1') ?? '{}').access_token;
    const res = await fetch(`${base}/v1/chat-conversations`, {
      headers: { Authorization: `Bearer ${token}` },
    });
    return (await res.json()).conversations.map((c: { title: string }) => c.title);
  }, fakeService.url);
  expect(conversations).toEqual(['Quarterly plan']);
  // Nothing the user asked, the answer or the token reaches the console.
  const token = await page.evaluate(
    () => JSON.parse(localStorage.getItem('murtavine.auth.v1') ?? '{}').access_token,
  );
  for (const secret of ['plan** <b>now', 'First **point**', 'Second point', token]) {
    expect(consoleLines.filter((line) => line.includes(secret))).toEqual([]);
  }
});

test('a second message while the answer streams steers the turn', async ({ page, fakeService }) => {
  await queueTurn(fakeService, [
    { delta: 'Working on it. ' },
    { wait: 2500 },
    { delta: 'Steered.' },
    { done: {} },
  ]);
  await send(page, 'Summarise the report');
  await expect(answers(page)).toContainText('Working on it.');
  // Only the stop button while the draft is empty; typing brings the steering button back.
  await expect(page.getByRole('button', { name: /Send/ })).toHaveCount(0);
  const box = page.getByRole('textbox', { name: 'Ask Murtavine' });
  await box.fill('Focus on costs');
  await expect(page.getByRole('button', { name: 'Send steering instruction' })).toBeEnabled();
  await box.press('Enter');

  await expect(userMessages(page)).toHaveCount(2);
  await expect(page.locator('.message-list article.message').nth(2)).toHaveText('Focus on costs');
  await expect(box).toHaveValue('');
  await expect
    .poll(async () => (await framesOfType(fakeService, 'steer_turn')).map((f) => f.message))
    .toEqual(['Focus on costs']);
  expect(await framesOfType(fakeService, 'start_turn')).toHaveLength(1);
  await expect(page.getByRole('button', { name: 'Stop generation' })).toHaveCount(0, { timeout: 10_000 });
});

test('stop cancels the turn, keeps the text so far and closes the stream as a client stop', async ({
  page,
  fakeService,
}) => {
  await fakeService.control('chat/session', { cancelEvent: false });
  await queueTurn(fakeService, [
    { delta: 'Partial answer' },
    { wait: 8000 },
    { delta: ' never shown' },
    { done: {} },
  ]);
  await send(page, 'Start something long');
  await expect(answers(page)).toContainText('Partial answer');
  await expect
    .poll(async () =>
      (await turnSockets(fakeService)).some((s) => s.frames.some((f) => f.type === 'start_turn')),
    )
    .toBe(true);
  await page.getByRole('button', { name: 'Stop generation' }).click();

  await expect(page.getByRole('button', { name: 'Stop generation' })).toHaveCount(0);
  await expect(answers(page)).toHaveText('Partial answer');
  await expect(answers(page).locator('.message-working')).toHaveCount(0);
  await expect
    .poll(async () => (await framesOfType(fakeService, 'cancel_turn')).map((f) => f.reason))
    .toEqual(['user_requested']);
  await expect
    .poll(async () => {
      const [turn] = await turnSockets(fakeService);
      return [turn?.open, turn?.closeCode, turn?.closeReason];
    })
    .toEqual([false, 4000, 'client-stop']);
  // The session socket stays: it opens on its own after sign-in, so its arrival is waited for too.
  await expect.poll(async () => (await socketsOf(fakeService)).filter((s) => s.open).length).toBe(1);
});

test('stop before any text removes the placeholder answer', async ({ page, fakeService }) => {
  await queueTurn(fakeService, [{ wait: 8000 }, { done: {} }]);
  await send(page, 'Hello?');
  await expect(answers(page)).toHaveCount(1);
  await page.getByRole('button', { name: 'Stop generation' }).click();
  await expect(answers(page)).toHaveCount(0);
  await expect(userMessages(page)).toHaveText('Hello?');
  await expect.poll(async () => (await socketsOf(fakeService)).filter((s) => s.open).length).toBe(1);
});

test('gaps, duplicates and transient deltas still give the answer once', async ({ page, fakeService }) => {
  await queueTurn(fakeService, [
    { delta: 'Alpha ' },
    { holdBack: { delta: 'Beta ' } },
    { delta: 'Gamma ' },
    { duplicate: true },
    { delta: 'Delta ', transient: true },
    { delta: 'Omega' },
    { wait: 300 },
    { done: {} },
  ]);
  await send(page, 'Letters');
  await expect(answers(page).locator('.assistant-reply-block')).toHaveText('Alpha Beta Gamma Delta Omega', {
    timeout: 10_000,
  });
  expect((await framesOfType(fakeService, 'subscribe_conversation')).length).toBeGreaterThan(0);
});

test('a drop after the ack shows the banner and resumes from the last event without a second start', async ({
  page,
  fakeService,
}) => {
  test.setTimeout(60_000);
  await queueTurn(fakeService, [
    { delta: 'Before the drop. ' },
    { wait: 300 },
    { drop: null },
    { delta: 'Missed while away. ' },
    { wait: 6500 },
    { delta: 'After.' },
    { done: {} },
  ]);
  await send(page, 'Survive a drop');
  await expect(page.locator('.connection-lost-banner')).toContainText(
    'Connection Lost, trying to reconnect in',
  );
  await expect(answers(page).locator('.assistant-reply-block')).toHaveText(
    'Before the drop. Missed while away. After.',
    { timeout: 20_000 },
  );
  await expect(page.locator('.connection-lost-banner')).toHaveCount(0);
  const subscribes = await framesOfType(fakeService, 'subscribe_conversation');
  expect(subscribes[0]?.after_conversation_seq).toBe(1);
  expect(await framesOfType(fakeService, 'start_turn')).toHaveLength(1);
});

test('a drop before the ack sends the same start again', async ({ page, fakeService }) => {
  test.setTimeout(60_000);
  await queueTurn(fakeService, [{ dropBeforeAck: true }, { delta: 'Made it.' }, { done: {} }]);
  await send(page, 'Try twice');
  await expect(answers(page).locator('.assistant-reply-block')).toHaveText('Made it.', { timeout: 20_000 });
  const starts = await framesOfType(fakeService, 'start_turn');
  expect(starts).toHaveLength(2);
  expect(starts[1]?.request_id).toBe(starts[0]?.request_id);
  expect(starts[1]?.idempotency_key).toBe(starts[0]?.idempotency_key);
});

test('a refused turn and a sequenced error end in the chat error', async ({ page, fakeService }) => {
  await queueTurn(fakeService, [{ refuse: 'Turn limit reached.' }]);
  await send(page, 'First');
  await expect(page.locator('.chat-body .error-banner')).toContainText('Turn limit reached.');
  await expect(answers(page)).toContainText('Turn limit reached.');

  await queueTurn(fakeService, [
    { delta: 'Half' },
    { error: 'The model failed.' },
    { drop: { code: 1000, reason: 'done' } },
  ]);
  await send(page, 'Second');
  await expect(page.locator('.chat-body .error-banner')).toContainText('The model failed.', {
    timeout: 10_000,
  });
  await expect(page.getByRole('button', { name: 'Stop generation' })).toHaveCount(0);
});

test('stream-in-view follows the answer until the reader scrolls up', async ({ page, fakeService }) => {
  await page.setViewportSize({ width: 1000, height: 600 });
  await queueTurn(fakeService, [
    { generate: { text: 'Line of a long answer.\n\n', count: 40, perSecond: 20 } },
    { wait: 4000 },
    { generate: { text: 'More.\n\n', count: 20, perSecond: 20 } },
    { done: {} },
  ]);
  await send(page, 'Long answer please');
  const list = page.locator('.message-list');
  const gap = () => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
  await expect.poll(async () => list.evaluate((el) => el.scrollHeight > el.clientHeight + 200)).toBe(true);
  await expect.poll(gap).toBeLessThanOrEqual(24);
  await list.evaluate((el) => {
    el.scrollTop = 0;
  });
  await expect.poll(gap).toBeGreaterThan(200);
  const before = await list.evaluate((el) => el.scrollTop);
  await expect
    .poll(async () => (await answers(page).textContent())?.includes('More.'), { timeout: 10_000 })
    .toBe(true);
  expect(await list.evaluate((el) => el.scrollTop)).toBe(before);
});

test('snap-to-top brings the newest question to the top, kept after a reload', async ({
  page,
  fakeService,
}) => {
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.locator('.profile-trigger').click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  await page.getByRole('tab', { name: /Chat/ }).click();
  const toggle = page.getByRole('button', { name: 'Snap to top' });
  await expect(toggle).toHaveAttribute('aria-pressed', 'false');
  await toggle.click();
  await expect(toggle).toHaveAttribute('aria-pressed', 'true');
  await page.reload();
  await expect(page.getByRole('region', { name: 'Murtavine intelligence hub' })).toBeVisible();
  await page.locator('.profile-trigger').click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  await page.getByRole('tab', { name: /Chat/ }).click();
  await expect(page.getByRole('button', { name: 'Snap to top' })).toHaveAttribute('aria-pressed', 'true');
  await page.getByRole('button', { name: 'Close settings' }).click();

  await queueTurn(fakeService, [{ generate: { text: 'Filler paragraph.\n\n', count: 30 } }, { done: {} }]);
  await send(page, 'First question');
  await expect(page.getByRole('button', { name: 'Stop generation' })).toHaveCount(0, { timeout: 10_000 });
  await queueTurn(fakeService, [
    { delta: 'Short start. ' },
    { wait: 1500 },
    { delta: 'More ' },
    { wait: 3000 },
    { done: {} },
  ]);
  await send(page, 'Second question');
  const list = page.locator('.message-list');
  const latest = page.locator('[data-latest-user-message="true"]');
  await expect(latest).toHaveText('Second question');
  const offset = async () => {
    const [listTop, latestTop] = await Promise.all([
      list.evaluate((el) => el.getBoundingClientRect().top),
      latest.evaluate((el) => el.getBoundingClientRect().top),
    ]);
    return Math.round(latestTop - listTop);
  };
  // As far up as the tail lets it: the list is at its end and the question near its top.
  await expect.poll(offset).toBeLessThanOrEqual(80);
  await expect(list).toHaveClass(/message-list--snap-tail/);
  const atSnap = await list.evaluate((el) => el.scrollTop);
  expect(await list.evaluate((el) => el.scrollHeight - el.clientHeight - el.scrollTop)).toBeLessThanOrEqual(
    1,
  );
  // The answer's deltas leave the list where it is.
  await expect(answers(page).last()).toContainText('Short start. More', { timeout: 10_000 });
  expect(await list.evaluate((el) => el.scrollTop)).toBe(atSnap);
});

test('a finished answer with sources and a diagram, in both themes', async ({
  page,
  fakeService,
  artifactPath,
}) => {
  await queueTurn(fakeService, [
    { delta: 'The plan has two steps [1].\n\n```mermaid\ngraph TD\n  A[Start] --> B[Finish]\n```\n' },
    {
      done: {
        citations: [
          { path: '~/raw/plan.md', title: 'Plan', content: 'Two steps', citation_index: 1 },
          { path: '~/raw/notes.md', title: 'Notes', content: 'More' },
        ],
      },
    },
  ]);
  await send(page, 'Show the plan');
  await expect(answers(page).locator('.source-block summary')).toHaveText('Sources: 2 sources', {
    timeout: 10_000,
  });
  await expect(answers(page).locator('.mermaid-diagram svg')).toBeVisible({ timeout: 10_000 });
  await answers(page).locator('.source-block summary').click();
  await expect(answers(page).locator('.source-list li')).toHaveCount(2);
  await page.screenshot({ path: artifactPath('chat-finished-light.png') });
  await page.getByRole('button', { name: 'Switch to dark mode' }).click();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');
  await expect(answers(page).locator('.mermaid-diagram svg')).toBeVisible();
  await page.screenshot({ path: artifactPath('chat-finished-dark.png') });
});

test('the cards under a finished and a streaming answer are drawn with their styles', async ({
  page,
  fakeService,
  artifactPath,
}) => {
  await queueTurn(fakeService, [
    { delta: 'Updated the plan.' },
    {
      done: {
        activities: [
          {
            type: 'file_change',
            action: 'edited',
            path: 'workspace/Launch/launch-plan.md',
            filename: 'launch-plan.md',
            title: 'Launch plan',
          },
        ],
      },
    },
  ]);
  await send(page, 'Update the launch plan');
  const change = answers(page).locator('.edit-card .change-card');
  await expect(change).toHaveAccessibleName('Launch plan workspace/Launch/launch-plan.md', {
    timeout: 10_000,
  });
  await expect(change).toHaveCSS('display', 'flex');
  await expect(answers(page).locator('.message-action-btn').first()).toHaveCSS('border-top-width', '0px');
  await page.screenshot({ path: artifactPath('chat-edit-card.png') });

  await queueTurn(fakeService, [
    { activity: { activity: 'search', message: 'Searching Murtavine for: launch' } },
    { delta: '## About the launch\n\nOn track.' },
    { silence: true },
  ]);
  await send(page, 'How is the launch going?');
  const streaming = answers(page).last();
  await expect(streaming.locator('h2')).toHaveText('About the launch', { timeout: 10_000 });
  // The working line is a status with its animated dots; the rows are a muted log below the text.
  await expect(streaming.locator('.activity-typing-dots span').first()).toHaveCSS('width', '4px');
  await expect(streaming.locator('.live-tool-action-items')).toHaveCSS('border-left-style', 'solid');
  await page.screenshot({ path: artifactPath('chat-streaming-activity.png') });
});

test('a silent turn is polled, then recovered from the text it showed', async ({ page, fakeService }) => {
  test.setTimeout(60_000);
  await queueTurn(fakeService, [{ delta: 'Partial text that was seen' }, { silence: true }]);
  await fakeService.control('chat/recovery', {
    status: [{ status: 'wait', retry_after_seconds: 1 }, { status: 'needs_client_partial' }],
    recover: [{ status: 'recovered' }],
  });
  await send(page, 'Go quiet');
  await expect(answers(page)).toContainText('Partial text that was seen');
  // Idle for ten seconds: a read of the conversation, two status checks, one recovery.
  await expect(page.getByRole('button', { name: 'Stop generation' })).toHaveCount(0, { timeout: 30_000 });
  await expect(answers(page).locator('.assistant-reply-block')).toHaveText('Partial text that was seen');
  const log = await fakeService.control<Array<{ method: string; path: string }>>(
    'requests',
    undefined,
    'GET',
  );
  const calls = log
    .filter((entry) => /chat-conversations\/[^/]+(\/turns|$)/.test(entry.path))
    .map(
      (entry) =>
        `${entry.method} ${entry.path.replace(/chat-conversations\/[^/]+/, 'C').replace(/turns\/[^/]+/, 'T')}`,
    );
  expect(calls.filter((call) => call.includes('recover-partial-status'))).toHaveLength(2);
  expect(calls.filter((call) => call.endsWith('/recover-partial'))).toEqual(['POST /C/T/recover-partial']);
  expect(calls.some((call) => /^GET \/C$/.test(call))).toBe(true);
  await expect.poll(async () => (await socketsOf(fakeService)).filter((s) => s.open).length).toBe(1);
});

test('signing out during a turn leaves no chat socket open and no chat behind', async ({
  page,
  fakeService,
}) => {
  await queueTurn(fakeService, [{ delta: 'Still going' }, { wait: 20_000 }, { done: {} }]);
  await send(page, 'A long one');
  await expect(answers(page)).toContainText('Still going');
  await page.locator('.profile-trigger').click();
  await page.getByRole('menuitem', { name: 'Log out' }).click();
  await page
    .getByRole('dialog', { name: 'Confirm log out' })
    .getByRole('button', { name: 'Log out' })
    .click();
  await expect
    .poll(async () => (await fakeService.control<{ open: number }>('chat/sockets', undefined, 'GET')).open)
    .toBe(0);
  await signInFromConnectScreen(page, fakeService);
  await expect(page.locator('.message-list article')).toHaveCount(0);
  await expect(page.getByRole('heading', { name: /, Ada Admin$/ })).toBeVisible();
});
