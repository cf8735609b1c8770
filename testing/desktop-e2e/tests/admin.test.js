// The administration screen in the real window: reached from the profile menu, its sidebar
// carries the program's version, and its commands go through the native side to the service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, until } from 'selenium-webdriver';
import {
  SCREEN_TIMEOUT_MS,
  connectAndSignIn,
  forgetRefreshToken,
  invoke,
  privateFolders,
  screenshot,
  shown,
  startDesktop,
  startService,
} from '../harness.js';


test('user management opens from the profile menu with the program version', { timeout: 120_000 }, async () => {
  const service = await startService();
  const desktop = await startDesktop({ env: privateFolders() });
  const { driver } = desktop;
  try {
    await connectAndSignIn(driver, service.origin);
    const version = await invoke(driver, 'shell:app.version');
    assert.equal(version.ok, true);

    await (await shown(driver, '.profile-trigger')).click();
    const item = await driver.wait(
      until.elementLocated(By.xpath('//*[@role="menuitem" and normalize-space()="User management"]')),
      SCREEN_TIMEOUT_MS,
    );
    await item.click();
    const page = await shown(driver, 'div[aria-label="Admin settings"]');
    const line = await page.findElement(By.css('.settings-sidebar-version'));
    await driver.wait(async () => (await line.getText()) === `v${version.value}`, SCREEN_TIMEOUT_MS, 'no version line');

    // The lists came through the native commands: max's row is there, and a role change
    // reaches the service.
    const select = await shown(driver, 'select[id^="admin-role-"]:not([disabled])');
    // WebKit's option popups take no WebDriver clicks: choose as the select's change would.
    await driver.executeScript(
      `const [select] = arguments; select.value = 'admin';
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
      select,
    );
    await shown(driver, '.success-banner');
    assert.equal(await driver.findElement(By.css('.success-banner')).getText(), 'User role updated.');
    const log = await (await fetch(`${service.origin}/__control/requests?method=PATCH`)).json();
    assert.equal(log.length, 1);
    assert.match(log[0].path, /^\/admin\/users\/[^/]+\/role$/);
    assert.deepEqual(JSON.parse(log[0].body), { role: 'admin' });
    await screenshot(driver, 'desktop-admin.png');

    await (await driver.findElement(By.css('button[aria-label="Close admin settings"]'))).click();
    await driver.wait(async () => (await driver.getCurrentUrl()).endsWith('#/chat'), SCREEN_TIMEOUT_MS);
  } finally {
    await forgetRefreshToken(driver);
    await desktop.stop();
    service.stop();
  }
});
