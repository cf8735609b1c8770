// The keyboard in the real window: the sign-in screen takes typing at once, and a modal
// dialog takes the focus, keeps Tab inside, closes on Escape and gives the focus back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import {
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

const DIALOG = '[role="dialog"][aria-label="Confirm log out"]';

/** What has the focus: its label or text, and whether it sits inside the dialog. */
const focusNow = (driver) =>
  driver.executeScript(`
    const active = document.activeElement;
    const dialog = document.querySelector(${JSON.stringify(DIALOG)});
    return {
      id: active ? active.id : '',
      text: active ? (active.getAttribute('aria-label') || active.textContent || '').trim() : '',
      className: active ? String(active.className) : '',
      inDialog: !!dialog && dialog.contains(active),
    };
  `);

async function click(driver, locator) {
  const element = await driver.wait(until.elementLocated(locator), SCREEN_TIMEOUT_MS, `no ${locator}`);
  await driver.wait(until.elementIsEnabled(element), SCREEN_TIMEOUT_MS, `${locator} stayed disabled`);
  await element.click();
}

test('keyboard: the sign-in field and a modal dialog take the focus in the real window', { timeout: 120_000 }, async () => {
  const service = await startService();
  const { driver, stop } = await startDesktop({ env: privateFolders() });
  try {
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin, {
      afterConnect: async () => {
        // Typing right away lands in "Email", not on the back arrow.
        await driver.wait(async () => (await focusNow(driver)).id === 'login-email', SCREEN_TIMEOUT_MS, 'Email never took the focus');
      },
    });

    await click(driver, By.css('.profile-trigger'));
    await click(driver, By.xpath('//*[@role="menuitem"][normalize-space()="Log out"]'));
    await shown(driver, DIALOG);
    await driver.wait(async () => (await focusNow(driver)).inDialog, SCREEN_TIMEOUT_MS, 'the dialog never took the focus');
    assert.deepEqual(await focusNow(driver), { id: '', text: 'Cancel', className: 'auth-button secondary', inDialog: true });
    await screenshot(driver, 'desktop-logout-focus.png');

    for (const keys of [Key.TAB, Key.TAB, Key.TAB, Key.chord(Key.SHIFT, Key.TAB), Key.chord(Key.SHIFT, Key.TAB)]) {
      await driver.actions().sendKeys(keys).perform();
      assert.equal((await focusNow(driver)).inDialog, true, 'Tab left the dialog');
    }

    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await driver.wait(
      async () => (await driver.findElements(By.css(DIALOG))).length === 0,
      SCREEN_TIMEOUT_MS,
      'Escape did not close the dialog',
    );
    assert.equal((await focusNow(driver)).className, 'profile-trigger');
    // Escape cancelled: still signed in.
    await shown(driver, SCREENS.signedIn);
  } finally {
    await forgetRefreshToken(driver);
    await stop();
    service.stop();
  }
});
