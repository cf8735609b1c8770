import { expect, test, type FakeService } from './support/fixtures';
import { signInFromConnectScreen } from './support/session';

interface SocketLog {
  origin: string | null;
  url: string;
  open: boolean;
  authenticate: { type: string; request_id: string; access_token: string; after_id: number } | null;
  closeCode: number | null;
  closeReason: string | null;
}

const sockets = (fake: FakeService) => fake.control<SocketLog[]>('knowledge/sockets', undefined, 'GET');
const attempts = async (fake: FakeService) =>
  (await fake.control<unknown[]>('knowledge/upgrades', undefined, 'GET')).length;
// Real time for a closed or refused socket's events to reach the page while its clock stands still.
const SETTLE_MS = 300;

test('one socket per sign-in resumes from its last event, backs off 1-2-4-8-15-15 s and stops at sign-out', async ({
  page,
  appUrl,
  fakeService,
}) => {
  test.setTimeout(90_000);
  await page.clock.install();
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fakeService);

  await expect
    .poll(async () => (await sockets(fakeService)).map((s) => s.authenticate?.after_id))
    .toEqual([0]);
  const token = await page.evaluate(
    () => JSON.parse(localStorage.getItem('murtavine.auth.v1') ?? '{}').access_token as string,
  );
  const [first] = await sockets(fakeService);
  expect(first).toMatchObject({ origin: appUrl, url: '/v1/knowledge/events' });
  expect(first?.authenticate).toEqual({
    type: 'authenticate',
    request_id: expect.any(String),
    access_token: token,
    after_id: 0,
  });

  // Three changes arrive, the connection drops, and the window asks for what came after them.
  await fakeService.control('knowledge/events', { count: 3 });
  await fakeService.control('knowledge/drop', {});
  await expect
    .poll(async () => (await sockets(fakeService)).map((s) => s.authenticate?.after_id), { timeout: 5_000 })
    .toEqual([0, 3]);

  await page.clock.pauseAt(Date.now() + 1_000);
  await fakeService.control('knowledge/refuse', { count: 6 });
  await fakeService.control('knowledge/drop', {});
  await expect.poll(async () => (await sockets(fakeService)).filter((s) => s.open).length).toBe(0);
  await page.waitForTimeout(SETTLE_MS);

  const stepAndExpectAttempt = async (waitMs: number) => {
    const before = await attempts(fakeService);
    await page.clock.runFor(waitMs - 1);
    await page.waitForTimeout(SETTLE_MS);
    expect(await attempts(fakeService), `nothing before ${waitMs} ms`).toBe(before);
    await page.clock.runFor(1);
    await expect
      .poll(() => attempts(fakeService), { message: `an attempt at ${waitMs} ms` })
      .toBe(before + 1);
    await page.waitForTimeout(SETTLE_MS);
  };
  for (const wait of [1_000, 2_000, 4_000, 8_000, 15_000, 15_000]) await stepAndExpectAttempt(wait);
  // The seventh attempt gets through; its ack starts the waits again from 1 s.
  await stepAndExpectAttempt(15_000);
  await expect.poll(async () => (await sockets(fakeService)).filter((s) => s.open).length).toBe(1);
  await expect.poll(async () => (await sockets(fakeService)).at(-1)?.authenticate?.after_id).toBe(3);
  await fakeService.control('knowledge/drop', {});
  await expect.poll(async () => (await sockets(fakeService)).filter((s) => s.open).length).toBe(0);
  await page.waitForTimeout(SETTLE_MS);
  await stepAndExpectAttempt(1_000);
  await expect.poll(async () => (await sockets(fakeService)).filter((s) => s.open).length).toBe(1);

  await page.clock.resume();
  await page.locator('.profile-trigger').click();
  await page.getByRole('menuitem', { name: 'Log out' }).click();
  await page
    .getByRole('dialog', { name: 'Confirm log out' })
    .getByRole('button', { name: 'Log out' })
    .click();
  await expect.poll(async () => (await sockets(fakeService)).filter((s) => s.open).length).toBe(0);
  const closed = (await sockets(fakeService)).at(-1);
  expect([closed?.closeCode, closed?.closeReason]).toEqual([1000, 'app-socket-closed']);
  const afterSignOut = await attempts(fakeService);
  await page.clock.runFor(60_000);
  await page.waitForTimeout(SETTLE_MS);
  expect(await attempts(fakeService)).toBe(afterSignOut);

  // Signing in again opens one new socket with the new session's token, from event 0.
  await signInFromConnectScreen(page, fakeService);
  await expect.poll(async () => (await sockets(fakeService)).filter((s) => s.open).length).toBe(1);
  const again = await page.evaluate(
    () => JSON.parse(localStorage.getItem('murtavine.auth.v1') ?? '{}').access_token as string,
  );
  expect(again).not.toBe(token);
  // The socket opens before its authenticate message arrives: wait for it.
  await expect
    .poll(async () => (await sockets(fakeService)).at(-1)?.authenticate)
    .toMatchObject({ access_token: again, after_id: 0 });
});
