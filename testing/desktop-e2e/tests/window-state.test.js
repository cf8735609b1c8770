// The main window's geometry, saved through the program's commands, is applied again after a
// restart of the real program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';
import { startDesktop, invoke, waitForCompactPage } from '../harness.js';

const IDENTIFIER = 'com.murtavine.murtavine-app';
const stateFile = () =>
  join(process.env.XDG_CONFIG_HOME || join(homedir(), '.config'), IDENTIFIER, 'window-state.json');

test('window geometry is restored after a restart', { timeout: 150_000 }, async () => {
  let scale = 1;
  let first = await startDesktop();
  try {
    const { driver } = first;
    await waitForCompactPage(driver);
    assert.deepEqual(await invoke(driver, 'murtavine_set_main_window_state_persistence', { enabled: true }), {
      ok: true,
      value: null,
    });
    assert.equal((await invoke(driver, 'shell:window.setSize', { width: 1234, height: 801 })).ok, true);
    await driver.wait(async () => (await driver.executeScript('return window.innerWidth')) === 1234, 10_000);
    scale = (await invoke(driver, 'shell:window.innerSize')).value.scaleFactor;
    assert.deepEqual(await invoke(driver, 'murtavine_save_main_window_state', {}), { ok: true, value: true });
    const saved = JSON.parse(readFileSync(stateFile(), 'utf8'));
    assert.deepEqual(Object.keys(saved), ['x', 'y', 'width', 'height', 'maximized']);
    assert.equal(saved.width, Math.round(1234 * scale));
    assert.equal(saved.height, Math.round(801 * scale));
  } finally {
    await first.stop();
  }

  const second = await startDesktop();
  try {
    const { driver } = second;
    await waitForCompactPage(driver);
    assert.deepEqual(await invoke(driver, 'murtavine_restore_main_window_state', {}), { ok: true, value: true });
    await driver.wait(async () => (await driver.executeScript('return window.innerWidth')) === 1234, 10_000);
    const size = await invoke(driver, 'shell:window.innerSize');
    assert.equal(size.value.width, Math.round(1234 * scale));
    assert.equal(size.value.height, Math.round(801 * scale));
  } finally {
    await second.stop();
  }
});
