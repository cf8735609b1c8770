// The Apps tab in the real program: an MCP server that needs a sign-in is authenticated, and
// Notion is connected, each through the desktop MCP sign-in (system browser, loopback
// listener, PKCE exchange). The system browser is fake-browser.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { By, until } from 'selenium-webdriver';
import {
  ACCOUNT,
  SCREEN_TIMEOUT_MS,
  SCREENS,
  connectAndSignIn,
  forgetRefreshToken,
  privateFolders,
  screenshot,
  shown,
  startDesktop,
  startService,
} from '../harness.js';
import { registerFakeBrowser } from '../fake-browser-handler.js';

const DIALOG = '[role="dialog"][aria-label="Settings"]';
const NOTICE = `${DIALOG} .settings-notice-slot`;
const SIGN_IN_TIMEOUT_MS = 30_000;
const AUTH_REQUIRED = 'Authentication required. Connect this MCP server before agent runs can use it.';

const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()=${JSON.stringify(text)}]`);

async function click(driver, locator) {
  const element = await driver.wait(until.elementLocated(locator), SCREEN_TIMEOUT_MS, `no ${locator}`);
  await driver.wait(until.elementIsEnabled(element), SCREEN_TIMEOUT_MS, `${locator} stayed disabled`);
  await element.click();
}

async function noticeReads(driver, text, timeoutMs = SCREEN_TIMEOUT_MS) {
  const slot = await shown(driver, NOTICE);
  await driver.wait(async () => (await slot.getText()) === text, timeoutMs, `the notice never read "${text}"`);
}

async function seed(service, body) {
  const res = await fetch(`${service.origin}/__control/mcp`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: ACCOUNT.email, ...body }),
    signal: AbortSignal.timeout(5_000),
  });
  assert.equal(res.status, 200);
  return res.json();
}

const bodies = async (service, path, method) =>
  (await service.requests(path, method)).map((r) => JSON.parse(r.body ?? 'null'));

test('apps: an MCP server authenticated and Notion connected through the desktop sign-in', { timeout: 180_000 }, async () => {
  const browser = registerFakeBrowser(privateFolders());
  browser.open(); // nothing to hold back: the browser goes straight through
  const service = await startService();
  const { servers } = await seed(service, {
    servers: [{ label: 'Needs sign-in', transport: 'streamable_http', url: 'https://s.example.test/mcp', auth_required: true }],
  });
  const id = servers[0].id;
  const { driver, stop } = await startDesktop({ env: browser.env });
  try {
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);
    await click(driver, By.css('.profile-trigger'));
    await click(driver, By.xpath('//*[@role="menuitem"][normalize-space()="Settings"]'));
    await shown(driver, DIALOG);
    await click(driver, By.xpath('//button[@role="tab"][starts-with(normalize-space(), "Apps")]'));
    await shown(driver, `${DIALOG} [data-app-key="notion"]`);
    // On the desktop the browser-only note is absent.
    const panel = await shown(driver, `${DIALOG} .managed-apps-panel`);
    assert.doesNotMatch(await panel.getText(), /Apps setup is available in the desktop app/);

    await click(driver, By.xpath('//button[@role="tab"][normalize-space()="MCP"]'));
    const card = await shown(driver, `${DIALOG} [data-connection-id="${id}"]`);
    assert.match(await card.getText(), new RegExp(AUTH_REQUIRED.replace(/\./g, '\\.')));
    await screenshot(driver, 'desktop-apps-mcp-auth-required.png');
    await click(driver, byText('button', 'Authenticate'));
    await noticeReads(driver, 'MCP server authenticated.', SIGN_IN_TIMEOUT_MS);
    await driver.wait(async () => !(await card.getText()).includes(AUTH_REQUIRED), SCREEN_TIMEOUT_MS);
    assert.equal((await card.findElements(By.xpath('.//button[normalize-space()="Authenticate"]'))).length, 0);
    const [start] = await bodies(service, `/integrations/mcp/${id}/auth-url`, 'POST');
    const [exchange] = await bodies(service, `/integrations/mcp/${id}/exchange`, 'POST');
    assert.equal(start.code_challenge_method, 'S256');
    assert.equal(createHash('sha256').update(exchange.code_verifier).digest('base64url'), start.code_challenge);
    assert.equal(exchange.redirect_uri, start.redirect_uri);
    await screenshot(driver, 'desktop-apps-mcp-authenticated.png');

    await click(driver, By.xpath('//button[@role="tab"][normalize-space()="Apps"]'));
    const notion = await shown(driver, `${DIALOG} [data-app-key="notion"]`);
    await click(driver, By.xpath('//*[@data-app-key="notion"]//button[normalize-space()="Connect"]'));
    await noticeReads(driver, 'Notion connected.', SIGN_IN_TIMEOUT_MS);
    await driver.wait(async () => /Connected/.test(await notion.getText()), SCREEN_TIMEOUT_MS);
    assert.equal((await service.requests('/integrations/mcp/apps/notion', 'POST')).length, 1);
    const hops = browser.hops().filter((hop) => /provider=mcp/.test(hop.url));
    assert.equal(hops.length, 2);
    await notion.findElement(By.css('button[aria-label="Reconnect Notion"]'));
    await notion.findElement(By.css('button[aria-label="Disconnect Notion"]'));
    await screenshot(driver, 'desktop-apps-notion-connected.png');
  } finally {
    await forgetRefreshToken(driver);
    await stop();
    service.stop();
  }
});
