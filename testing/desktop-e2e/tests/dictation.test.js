// The Dictation tab in the real window: models from the fake service's model hub, progress
// events through the bridge, and microphones from a private sound server with two pipe sources.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import {
  SCREEN_TIMEOUT_MS,
  SCREENS,
  connectAndSignIn,
  forgetRefreshToken,
  invoke,
  privateFolders,
  screenshot,
  shown,
  startDesktop,
  startService,
} from '../harness.js';

const V2 = 'parakeet-tdt-0.6b-v2';
const V3 = 'parakeet-tdt-0.6b-v3';
const MODEL_KEY = 'murtavine.speech.model.v1';
const DEVICE_KEY = 'murtavine.speech.inputDevice.v1';
const HUB_OWNER = 'test-owner';
const APP_ID = 'com.murtavine.murtavine-app';

// A sound server of this test alone: its own socket and runtime folder, two silent pipe sources.
async function startSoundServer() {
  const dir = mkdtempSync(join(tmpdir(), 'murtavine-pulse-'));
  const socket = join(dir, 'native');
  const lines = [`load-module module-native-protocol-unix socket=${socket} auth-anonymous=1`];
  for (const [name, label] of [
    ['testmic1', 'Test-Microphone-One'],
    ['testmic2', 'Test-Microphone-Two'],
  ]) {
    lines.push(
      `load-module module-pipe-source source_name=${name} file=${join(dir, name)} format=s16le rate=48000 channels=1 ` +
        `source_properties=device.description=${label}`,
    );
  }
  lines.push('set-default-source testmic1');
  writeFileSync(join(dir, 'script.pa'), `${lines.join('\n')}\n`);
  const daemon = spawn(
    'pulseaudio',
    ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--log-target=stderr', '-F', join(dir, 'script.pa')],
    { env: { HOME: dir, XDG_RUNTIME_DIR: dir, PATH: '/usr/bin:/bin' }, stdio: 'ignore' },
  );
  for (let i = 0; i < 100 && !existsSync(socket); i += 1) await sleep(100);
  assert.ok(existsSync(socket), 'the sound server did not start');
  return {
    env: { PULSE_SERVER: `unix:${socket}` },
    stop: () => {
      daemon.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const button = (driver, label) => driver.findElement(By.css(`button[aria-label="${label}"]`));
const waitButton = (driver, label) =>
  driver.wait(until.elementLocated(By.css(`button[aria-label="${label}"]`)), SCREEN_TIMEOUT_MS, `no button ${label}`);
const storage = (driver, key) => driver.executeScript('return window.localStorage.getItem(arguments[0])', key);
const noticeText = async (driver, text) =>
  driver.wait(
    async () => {
      const notices = await driver.findElements(By.css('.settings-notice-slot .settings-panel-notice'));
      return notices.length > 0 && (await notices[0].getText()) === text;
    },
    SCREEN_TIMEOUT_MS,
    `no notice ${text}`,
  );

async function openDictation(driver) {
  await (await shown(driver, '.profile-trigger')).click();
  await (
    await driver.wait(
      until.elementLocated(By.xpath('//*[@role="menuitem" and normalize-space()="Settings"]')),
      SCREEN_TIMEOUT_MS,
    )
  ).click();
  await (await shown(driver, '#settings-tab-speech')).click();
  await shown(driver, 'section[aria-label="Dictation"]');
}

async function hubControl(origin, body) {
  const res = await fetch(`${origin}/__control/hub`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  assert.equal(res.status, 200);
}

async function chooseDevice(driver, value) {
  // WebKit's option popups take no WebDriver clicks: choose as the select's change would.
  await driver.executeScript(
    `const select = document.getElementById('speech-input-device'); select.value = arguments[0];
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    value,
  );
}

test('models download, select and delete; microphones are chosen; choices survive a restart', { timeout: 240_000 }, async () => {
  const service = await startService();
  const sound = await startSoundServer();
  const folders = privateFolders();
  const env = {
    ...folders,
    ...sound.env,
    MURTAVINE_MODEL_HUB_URL: `${service.origin}/__hub`,
    MURTAVINE_MODEL_HUB_OWNER: HUB_OWNER,
  };
  const modelDir = (id) => join(folders.XDG_DATA_HOME, APP_ID, 'speech-models', id);

  let desktop = await startDesktop({ env });
  try {
    let { driver } = desktop;
    await connectAndSignIn(driver, service.origin);
    await driver.executeScript(
      `window.speechModelChanged = 0;
       window.addEventListener('murtavine:speech-model-changed', () => { window.speechModelChanged += 1; });`,
    );
    await openDictation(driver);

    const cards = await driver.wait(async () => {
      const found = await driver.findElements(By.css('.speech-model-card'));
      return found.length === 2 ? found : null;
    }, SCREEN_TIMEOUT_MS, 'no two model cards');
    for (const card of cards) {
      assert.equal(await card.findElement(By.css('.speech-model-size')).getText(), '629 MB');
    }

    // v2 comes slowly: the bar shows, and an event past 1 readies the card before the command ends.
    await hubControl(service.origin, { drip: { repository: `${V2}-onnx`, chunkBytes: 256, intervalMs: 250 } });
    await (await button(driver, 'Download Parakeet TDT v2')).click();
    await shown(driver, '.speech-model-progress-bar[role="progressbar"]');
    await screenshot(driver, 'desktop-dictation-downloading.png');
    // The dripping download's next real event turns the card back within a quarter second, so
    // the page itself notes the buttons the moment they appear.
    await driver.executeScript(
      `window.seenButtons = new Set();
       const note = () => document.querySelectorAll('button[aria-label]').forEach((b) => seenButtons.add(b.getAttribute('aria-label')));
       new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true });`,
    );
    const emitted = await invoke(driver, 'shell:event.emit', {
      event: 'speech://download-progress',
      payload: { modelId: V2, file: 'vocab.txt', receivedBytes: 2048, totalBytes: 2048, overallProgress: 1.02 },
    });
    assert.deepEqual(emitted, { ok: true, value: null });
    await driver.wait(
      () =>
        driver.executeScript(
          "return seenButtons.has('Select Parakeet TDT v2') && seenButtons.has('Delete Parakeet TDT v2')",
        ),
      SCREEN_TIMEOUT_MS,
      'the event past 1 did not ready the card',
    );
    assert.equal(await storage(driver, MODEL_KEY), null, 'the download command has not ended yet');

    await waitButton(driver, 'Parakeet TDT v2 selected');
    assert.equal(await storage(driver, MODEL_KEY), V2);
    assert.equal(await driver.executeScript('return window.speechModelChanged'), 1);
    const hub = await (await fetch(`${service.origin}/__control/hub`)).json();
    assert.ok(hub.requests.every((r) => r.owner === HUB_OWNER));
    assert.deepEqual(
      hub.requests.map((r) => r.file).sort(),
      ['decoder_joint-model.int8.onnx', 'encoder-model.int8.onnx', 'nemo128.onnx', 'vocab.txt'],
    );

    // The second download leaves the selection as it was.
    await hubControl(service.origin, { drip: null });
    await (await button(driver, 'Download Parakeet TDT v3')).click();
    await waitButton(driver, 'Select Parakeet TDT v3');
    assert.equal(await storage(driver, MODEL_KEY), V2);
    await driver.wait(async () => (await driver.executeScript('return window.speechModelChanged')) === 2, 5_000);

    await (await button(driver, 'Select Parakeet TDT v3')).click();
    await waitButton(driver, 'Parakeet TDT v3 selected');
    assert.equal(await storage(driver, MODEL_KEY), V3);
    assert.ok(existsSync(modelDir(V3)));
    await (await button(driver, 'Delete Parakeet TDT v3')).click();
    await noticeText(driver, 'Parakeet TDT v3 deleted.');
    await waitButton(driver, 'Download Parakeet TDT v3');
    assert.equal(await storage(driver, MODEL_KEY), null);
    assert.equal(existsSync(modelDir(V3)), false);
    await screenshot(driver, 'desktop-dictation-deleted.png');

    // Microphones: the default one only as "System Default (...)".
    const options = await driver.wait(async () => {
      const found = await driver.findElements(By.css('#speech-input-device option'));
      return found.length === 2 ? found : null;
    }, SCREEN_TIMEOUT_MS, 'no microphones listed');
    assert.equal(await options[0].getText(), 'System Default (Test-Microphone-One)');
    assert.equal(await options[1].getText(), 'Test-Microphone-Two');
    const second = await options[1].getAttribute('value');
    await chooseDevice(driver, second);
    await driver.wait(async () => (await storage(driver, DEVICE_KEY)) === second, 5_000, 'device not stored');
    await chooseDevice(driver, '');
    await driver.wait(async () => (await storage(driver, DEVICE_KEY)) === null, 5_000, 'device key not removed');

    // A file the hub does not have: the fixed text, and the card back to Download.
    await hubControl(service.origin, { notFound: ['nemo128.onnx'] });
    await (await button(driver, 'Download Parakeet TDT v3')).click();
    await noticeText(driver, 'Download failed.');
    await waitButton(driver, 'Download Parakeet TDT v3');
    await screenshot(driver, 'desktop-dictation-failed.png');

    // Select v2 again for the restart.
    await (await button(driver, 'Select Parakeet TDT v2')).click();
    await waitButton(driver, 'Parakeet TDT v2 selected');
    await desktop.stop();

    desktop = await startDesktop({ env });
    driver = desktop.driver;
    await shown(driver, SCREENS.signedIn);
    await openDictation(driver);
    await waitButton(driver, 'Parakeet TDT v2 selected');
    await waitButton(driver, 'Download Parakeet TDT v3');
    await screenshot(driver, 'desktop-dictation-restarted.png');
    await forgetRefreshToken(driver);
  } finally {
    await desktop.stop();
    sound.stop();
    service.stop();
  }
});
