import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, until } from 'selenium-webdriver';
import { startDesktop } from '../harness.js';

test('the program opens its page from the embedded build', { timeout: 90_000 }, async () => {
  const { driver, stop } = await startDesktop();
  try {
    await driver.wait(async () => (await driver.getTitle()) === 'Murtavine', 20_000);
    assert.equal(await driver.getTitle(), 'Murtavine');
    assert.match(await driver.getCurrentUrl(), /^app:\/\/localhost\//);
    const root = await driver.wait(until.elementLocated(By.id('root')), 20_000);
    assert.ok(root);
  } finally {
    await stop();
  }
});
