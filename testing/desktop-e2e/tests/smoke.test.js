import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, until } from 'selenium-webdriver';
import { readFileSync } from 'node:fs';
import { SCREENS, privateFolders, processesUnder, shown, startDesktop } from '../harness.js';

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

// Dictation is seldom the first thing used: the speech runtime and the sound library are loaded
// when it is, not with the program.
const FIRST_SCREEN_ONLY = 'the program draws its first screen without loading the speech runtime or the sound library';
test(FIRST_SCREEN_ONLY, { timeout: 90_000 }, async () => {
  const session = await startDesktop({ env: privateFolders() });
  try {
    await shown(session.driver, SCREENS.connect);
    const [program] = processesUnder(session.wrapper);
    assert.ok(program, 'the program process was not found');
    assert.match(readFileSync(`/proc/${program}/cmdline`, 'utf8'), /murtavine/);
    const maps = readFileSync(`/proc/${program}/maps`, 'utf8');
    assert.ok(maps.includes('libgtk-3'), 'the process map was not read');
    assert.ok(!maps.includes('libonnxruntime'), 'the speech runtime is loaded at start');
    assert.ok(!maps.includes('libpulse'), 'the sound library is loaded at start');
  } finally {
    await session.stop();
  }
});
