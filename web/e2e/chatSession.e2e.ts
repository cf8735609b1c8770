import { expect, test, type FakeService } from './support/fixtures';
import { signInFromConnectScreen } from './support/session';

interface SocketLog {
  socket: number;
  origin: string | null;
  url: string;
  open: boolean;
  frames: Array<Record<string, unknown>>;
  closeCode: number | null;
  closeReason: string | null;
}

const socketsOf = (fakeService: FakeService) =>
  fakeService.control<SocketLog[]>('chat/frames', undefined, 'GET');
const RECONNECT_WAIT_MS = 5_000;

test('the session socket authenticates, shows the banner while reconnecting and closes on sign-out', async ({
  page,
  appUrl,
  fakeService,
  artifactPath,
}) => {
  test.setTimeout(60_000);
  // The page's timers run on a clock the test can stop, so the countdown is read at each second
  // whatever the machine's load.
  await page.clock.install();
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fakeService);

  await expect.poll(async () => (await socketsOf(fakeService)).map((s) => s.frames.length)).toEqual([1]);
  const [first] = await socketsOf(fakeService);
  const token = await page.evaluate(
    () => JSON.parse(localStorage.getItem('murtavine.auth.v1') ?? '{}').access_token,
  );
  expect(first?.origin).toBe(appUrl);
  expect(first?.url).toBe('/v1/chat-stream');
  expect(first?.frames).toEqual([
    { type: 'authenticate', request_id: expect.any(String), access_token: token },
  ]);

  const banner = page.locator('.connection-lost-banner');
  await expect(banner).toHaveCount(0);
  await page.clock.pauseAt(new Date(Date.now() + 1_000));
  await fakeService.control('chat/drop', {});
  await expect(page.getByRole('status').filter({ hasText: 'Connection Lost' })).toHaveText(
    'Connection Lost, trying to reconnect in 5s',
  );
  await expect(banner).toHaveAttribute('aria-live', 'polite');
  await page.screenshot({ path: artifactPath('chat-connection-lost-banner.png') });
  await page.clock.runFor(1_000);
  await expect(banner).toHaveText('Connection Lost, trying to reconnect in 4s');
  // The reconnection is acknowledged and the banner goes.
  await page.clock.resume();
  await expect(banner).toHaveCount(0, { timeout: RECONNECT_WAIT_MS * 2 });
  expect((await socketsOf(fakeService)).filter((s) => s.open)).toHaveLength(1);

  await page.locator('.profile-trigger').click();
  await page.getByRole('menuitem', { name: 'Log out' }).click();
  await page
    .getByRole('dialog', { name: 'Confirm log out' })
    .getByRole('button', { name: 'Log out' })
    .click();
  await expect.poll(async () => (await socketsOf(fakeService)).filter((s) => s.open).length).toBe(0);
  const closed = (await socketsOf(fakeService)).at(-1);
  expect([closed?.closeCode, closed?.closeReason]).toEqual([1000, 'app-socket-closed']);
  // Longer than the first back-off: a closed session socket never comes back.
  await page.waitForTimeout(RECONNECT_WAIT_MS + 1_000);
  expect(await socketsOf(fakeService)).toHaveLength(2);
  await expect(banner).toHaveCount(0);
});
