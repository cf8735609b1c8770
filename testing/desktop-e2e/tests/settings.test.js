// The settings dialog in the real program: a name and a password saved, Google connected through the system
// browser and the status polling, Outlook through the loopback sign-in listener. The system
// browser is fake-browser.mjs, made the default http(s) handler in the test's own XDG folders,
// so the program's real opener (xdg-open) starts it. Last, a Slack bot token for the workspace.
import { test } from 'node:test';
import assert from 'node:assert/strict';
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
// The polling reads the Google status every 1.5 s; allow for a loaded machine.
const CONNECT_TIMEOUT_MS = 30_000;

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

async function logged(service, path, method) {
  return (await service.requests(path, method)).map((r) => JSON.parse(r.body ?? 'null'));
}

test('settings: name and password, Google and Outlook through the system browser, Slack', { timeout: 180_000 }, async () => {
  const browser = registerFakeBrowser(privateFolders());
  const service = await startService();
  const { driver, stop } = await startDesktop({ env: browser.env });
  try {
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);
    await click(driver, By.css('.profile-trigger'));
    await click(driver, By.xpath('//*[@role="menuitem"][normalize-space()="Settings"]'));
    await shown(driver, DIALOG);

    const name = await shown(driver, `${DIALOG} input[autocomplete="name"]`);
    assert.equal(await name.getAttribute('value'), ACCOUNT.name);
    await name.clear();
    await name.sendKeys('Ada Lovelace');
    await click(driver, byText('button', 'Save Account'));
    await noticeReads(driver, 'Account updated.');
    assert.deepEqual(await logged(service, '/auth/me', 'PATCH'), [{ full_name: 'Ada Lovelace' }]);
    const current = await shown(driver, `${DIALOG} input[autocomplete="current-password"]`);
    const next = await shown(driver, `${DIALOG} input[autocomplete="new-password"]`);
    await current.sendKeys(ACCOUNT.password);
    await next.sendKeys(' new-secret ');
    await click(driver, byText('button', 'Update Password'));
    await noticeReads(driver, 'Password updated.');
    assert.deepEqual(await logged(service, '/auth/me/password', 'POST'), [
      { current_password: ACCOUNT.password, new_password: ' new-secret ' },
    ]);
    assert.equal(await next.getAttribute('value'), '');
    await screenshot(driver, 'desktop-settings-account.png');

    // Google: the program opens the service's address; the browser comes back to the service.
    await click(driver, By.xpath('//button[@role="tab"][starts-with(normalize-space(), "Connections")]'));
    await click(driver, byText('button', 'Connect Google'));
    await noticeReads(driver, 'Finish Google connection in your browser, then return here.');
    await shown(driver, '#personal-connection-panel-google button[disabled]');
    browser.open();
    await noticeReads(driver, 'Google connected successfully.', CONNECT_TIMEOUT_MS);
    const googleHops = browser.hops();
    assert.match(googleHops[0].url, /\/__oauth\/authorize\?provider=google&/);
    assert.equal(googleHops[0].status, 302);
    assert.ok(googleHops[1].url.startsWith(`${service.origin}/v1/integrations/google/callback?code=`));
    assert.equal(googleHops[1].status, 200);
    const [start] = await logged(service, '/integrations/google/url', 'POST');
    assert.deepEqual(start, {
      runtime: 'web',
      redirect_uri: `${service.origin}/v1/integrations/google/callback`,
      code_challenge: null,
      code_challenge_method: null,
    });
    const card = await shown(driver, '#personal-connection-panel-google');
    assert.match(await card.getText(), /OpenID identity, Email identity, Gmail read, Calendar read/);
    await screenshot(driver, 'desktop-settings-google.png');

    // Outlook: the whole sign-in inside the command, back through the loopback listener.
    await click(driver, byText('button', 'Outlook'));
    await click(driver, byText('button', 'Connect Outlook'));
    await noticeReads(driver, 'Outlook connected successfully.', CONNECT_TIMEOUT_MS);
    const outlook = await shown(driver, '#personal-connection-panel-outlook');
    const text = await outlook.getText();
    assert.match(text, new RegExp(ACCOUNT.email.replace('.', '\\.')));
    assert.match(text, /Offline access, OpenID identity, Signed-in user profile, Mail read and write, Mail send/);
    const callback = browser.hops().find((hop) => hop.url.includes('/oauth/microsoft/callback?'));
    assert.equal(callback?.status, 200);
    assert.match(callback.body, /You can close this window\./);
    const [msStart] = await logged(service, '/integrations/microsoft/url', 'POST');
    assert.deepEqual(Object.keys(msStart), ['runtime', 'redirect_uri', 'code_challenge', 'code_challenge_method']);
    assert.equal((await service.requests('/integrations/microsoft/exchange', 'POST')).length, 1);
    await screenshot(driver, 'desktop-settings-outlook.png');

    // Slack: the workspace's bot token through the native command.
    await click(driver, By.xpath('//button[@role="tab"][starts-with(normalize-space(), "Workspace")]'));
    const token = await shown(driver, `${DIALOG} input[placeholder="Paste Slack bot token"]`);
    await token.sendKeys(' xoxb-desktop ');
    await click(driver, byText('button', 'Connect Slack'));
    await noticeReads(driver, 'Slack connected to Fake Workspace.');
    assert.deepEqual(await logged(service, '/integrations/slack/bot-token', 'POST'), [
      { label: 'Workspace Slack', bot_token: 'xoxb-desktop' },
    ]);
    assert.equal(await token.getAttribute('value'), '');
    await screenshot(driver, 'desktop-settings-slack.png');
  } finally {
    await forgetRefreshToken(driver);
    await stop();
    service.stop();
  }
});
