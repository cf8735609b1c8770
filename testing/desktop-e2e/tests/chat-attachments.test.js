// Attachments, PDF drafts and the dictation button in the real window: a dropped file goes
// through the native upload, a generated PDF lands in the download folder under its own name,
// the preview frame cannot reach the bridge, and "Set up dictation" opens the Dictation tab;
// files with hostile names attach whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { until, By } from 'selenium-webdriver';
import {
  SCREEN_TIMEOUT_MS,
  connectAndSignIn,
  forgetRefreshToken,
  privateFolders,
  screenshot,
  shown,
  startDesktop,
  startService,
} from '../harness.js';

const COMPOSER = 'textarea[aria-label="Ask Murtavine"]';

const control = (service, name, body, method) => service.control(name, body, method);

test('a dropped file uploads natively, a PDF draft downloads, and dictation set-up opens its tab', { timeout: 240_000 }, async () => {
  const service = await startService();
  const folders = privateFolders();
  // The download folder as the desktop names it.
  const home = join(folders.XDG_DATA_HOME, '..', 'home');
  const downloads = join(home, 'Downloads');
  mkdirSync(downloads, { recursive: true });
  writeFileSync(join(folders.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  const { driver, stop } = await startDesktop({ env: { ...folders, HOME: home } });
  try {
    await connectAndSignIn(driver, service.origin);
    await shown(driver, COMPOSER);

    // A drop on the composer goes through the program's own upload command.
    await driver.executeScript(`
      const data = new DataTransfer();
      data.items.add(new File(['# Plan'], 'plan.md', { type: 'text/markdown' }));
      const target = document.querySelector('${COMPOSER}');
      for (const type of ['dragenter', 'dragover', 'drop'])
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));`);
    await driver.wait(
      until.elementLocated(By.css('.composer-attachment-chip.ready')),
      SCREEN_TIMEOUT_MS,
      'the upload did not become ready',
    );
    const [upload] = await control(service, 'requests?path=/chat/uploads&method=POST');
    assert.match(upload.contentType, /^multipart\/form-data; boundary=murtavine-chat-attachment-[0-9a-f]{64}$/);
    await screenshot(driver, 'desktop-chat-attachment-chip.png');

    // A turn that ends with a chat PDF draft; the preview frame is sandboxed away from the bridge.
    await control(service, 'chat/turns', {
      script: [
        { delta: 'Here is the memo.' },
        {
          done: {
            generated_documents: [
              {
                id: 'memo',
                type: 'pdf',
                title: 'Budget memo',
                estimatedPages: 2,
                hasCurrentPdf: false,
                previewHtml: '<html><body><h1>Budget memo</h1></body></html>',
                scopeType: 'chat',
              },
            ],
          },
        },
      ],
    });
    const box = await shown(driver, COMPOSER);
    await box.sendKeys('Draft the memo');
    await (await shown(driver, 'button[aria-label="Send message"]')).click();
    await shown(driver, '.generated-pdf-card iframe');
    const frameHasBridge = await driver.executeScript(`
      const frame = document.querySelector('.generated-pdf-card iframe');
      return frame.sandbox.value + '|' + String(frame.contentWindow && '__MURTAVINE_IPC__' in frame.contentWindow);`);
    assert.equal(frameHasBridge, 'allow-same-origin|false');
    await (await shown(driver, '.generated-pdf-card__actions button')).click();
    const download = await driver.wait(
      until.elementLocated(By.xpath('//button[normalize-space()="Download PDF"]')),
      SCREEN_TIMEOUT_MS,
      'no Download PDF',
    );
    await screenshot(driver, 'desktop-chat-pdf-card.png');
    await download.click();
    const saved = join(downloads, 'Budget memo.pdf');
    for (let i = 0; i < 100 && !existsSync(saved); i += 1) await new Promise((r) => setTimeout(r, 100));
    assert.ok(existsSync(saved), `no download in ${downloads}: ${readdirSync(downloads).join(', ')}`);
    assert.match(readFileSync(saved, 'latin1'), /^%PDF-1\.4/);

    // Without a downloaded model the button sets dictation up.
    const setUp = await shown(driver, 'button[aria-label="Set up dictation"]');
    assert.equal(await setUp.getAttribute('title'), 'Set up dictation — download a model');
    await setUp.click();
    await shown(driver, 'section[aria-label="Dictation"]');
    await screenshot(driver, 'desktop-chat-dictation-setup.png');
    await forgetRefreshToken(driver);
  } finally {
    await stop();
    service.stop();
  }
});

// Names a user's disk, or a crafted drop, can hold; the composer uploads only listed endings,
// so each carries one. The program's quoting changes CR and LF (to "_") and nothing else.
const HOSTILE_NAMES = [
  '../../etc/passwd.txt',
  'a/b.txt',
  'say "hi".txt',
  'cr\rx.txt',
  'lf\nx.txt',
  '\u202Egnp.exe.png',
  `${'\u00e9'.repeat(498)}.csv`,
  'back\\slash\\.md',
];
// eslint-disable-next-line no-control-regex
const RAW_CONTROL = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/;

test('files with hostile names attach through the native upload whole', { timeout: 180_000 }, async () => {
  const service = await startService();
  const { driver, stop } = await startDesktop({ env: privateFolders() });
  try {
    await connectAndSignIn(driver, service.origin);
    await shown(driver, COMPOSER);
    await driver.executeScript(
      `const [names, selector] = arguments;
       const data = new DataTransfer();
       for (const name of names) data.items.add(new File(['x'], name, { type: 'text/plain' }));
       const target = document.querySelector(selector);
       for (const type of ['dragenter', 'dragover', 'drop'])
         target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));`,
      HOSTILE_NAMES,
      COMPOSER,
    );
    const settled = async () =>
      driver.executeScript(
        `const chips = [...document.querySelectorAll('.composer-attachment-chip')];
         return chips.length === arguments[0] && chips.every((c) => !c.classList.contains('uploading'));`,
        HOSTILE_NAMES.length,
      );
    await driver.wait(settled, SCREEN_TIMEOUT_MS, 'the uploads did not settle');
    await screenshot(driver, 'desktop-chat-attachment-hostile-names.png');
    const failed = await driver.findElements(By.css('.composer-attachment-chip.failed'));
    const errors = await Promise.all(failed.map((chip) => chip.getText()));
    assert.deepEqual(errors, []);

    const posts = await control(service, 'requests?path=/chat/uploads&method=POST');
    assert.equal(posts.length, HOSTILE_NAMES.length);
    assert.ok(posts.every((p) => /boundary=murtavine-chat-attachment-/.test(p.contentType)));
    const { uploads } = await control(service, 'chat/uploads', {});
    assert.deepEqual(
      uploads.map((u) => u.filename).sort(),
      HOSTILE_NAMES.map((name) => name.replace(/[\r\n]/g, '_')).sort(),
    );
    // The chips draw each control as its escape.
    const drawn = await driver.executeScript(
      `return [...document.querySelectorAll('.composer-attachment-chip strong')].map((e) => e.textContent);`,
    );
    for (const text of drawn) assert.doesNotMatch(text, RAW_CONTROL);
    assert.ok(drawn.includes('\\u202Egnp.exe.png'), drawn.join(' | '));
    await forgetRefreshToken(driver);
  } finally {
    await stop();
    service.stop();
  }
});

// Dictation with a synthetic model whose transcript is known from the audio, fed through a
// private sound server's pipe source at 16 kHz so no sample changes on the way.
const V2 = 'parakeet-tdt-0.6b-v2';
const HOP = 1280;
const CHANNELS = 14;
const LEAD_IN = 4000; // the engine's own 250 ms of leading silence

function helloWorldAudio() {
  const frames = new Array(12).fill(null).map(() => []);
  const token = (id) => id + 1;
  frames[3] = [token(1)];
  frames[4] = [token(2)];
  frames[10] = [token(3), token(4)];
  const padded = new Float32Array(frames.length * HOP);
  frames.forEach((codes, t) => {
    if (codes.length === 0) return;
    const base = t * HOP + (HOP - CHANNELS);
    padded[base] = t + 1;
    codes.forEach((code, c) => {
      padded[base + 1 + c] = code;
    });
  });
  return Buffer.from(padded.slice(LEAD_IN).buffer);
}

// A protobuf field appended to an ONNX model is ignored; it lifts the file past the size checks.
function padOnnx(model, atLeast) {
  if (model.length >= atLeast) return model;
  const n = atLeast - model.length + 8;
  const varint = [];
  for (let v = n; ; v >>>= 7) {
    if (v < 0x80) {
      varint.push(v);
      break;
    }
    varint.push((v & 0x7f) | 0x80);
  }
  return Buffer.concat([model, Buffer.from([0x32, ...varint]), Buffer.alloc(n, 'p')]);
}

function installSyntheticModel(dataHome) {
  const source = join(dirname(process.env.MURTAVINE_PROGRAM ?? ''), '..', 'vocantra', 'test-models', 'good');
  if (!existsSync(source)) return false;
  const dir = join(dataHome, 'com.murtavine.murtavine-app', 'speech-models', V2);
  mkdirSync(dir, { recursive: true });
  const read = (name) => readFileSync(join(source, name));
  writeFileSync(join(dir, 'encoder-model.int8.onnx'), padOnnx(read('encoder-model.int8.onnx'), 1500));
  writeFileSync(join(dir, 'decoder_joint-model.int8.onnx'), padOnnx(read('decoder_joint-model.int8.onnx'), 2500));
  writeFileSync(join(dir, 'nemo128.onnx'), padOnnx(read('nemo128.onnx'), 1200));
  let vocab = read('vocab.txt').toString('utf8');
  while (vocab.length < 1100) vocab += '#padding-line-without-a-separator\n';
  writeFileSync(join(dir, 'vocab.txt'), vocab);
  return true;
}

async function startSoundServer() {
  const dir = mkdtempSync(join(tmpdir(), 'murtavine-pulse-'));
  const socket = join(dir, 'native');
  const fifo = join(dir, 'mic');
  writeFileSync(
    join(dir, 'script.pa'),
    `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1\n` +
      `load-module module-pipe-source source_name=mic file=${fifo} format=float32le rate=16000 channels=1 ` +
      `source_properties=device.description=Pipe-Microphone\nset-default-source mic\n`,
  );
  const daemon = spawn(
    'pulseaudio',
    ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--log-target=stderr', '-F', join(dir, 'script.pa')],
    { env: { HOME: dir, XDG_RUNTIME_DIR: dir, PATH: '/usr/bin:/bin' }, stdio: 'ignore' },
  );
  for (let i = 0; i < 100 && !(existsSync(socket) && existsSync(fifo)); i += 1) await sleep(100);
  assert.ok(existsSync(socket), 'the sound server did not start');
  return {
    fifo,
    env: { PULSE_SERVER: `unix:${socket}` },
    stop: () => {
      daemon.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

test('a recording from the pipe source appends the known transcript to the draft', { timeout: 240_000 }, async (t) => {
  const folders = privateFolders();
  if (!installSyntheticModel(folders.XDG_DATA_HOME)) {
    t.skip('the synthetic models of the build are missing');
    return;
  }
  const service = await startService();
  const sound = await startSoundServer();
  const { driver, stop } = await startDesktop({ env: { ...folders, ...sound.env } });
  let writer = null;
  try {
    await connectAndSignIn(driver, service.origin);
    await driver.executeScript(
      `localStorage.setItem('murtavine.speech.model.v1', arguments[0]);
       window.dispatchEvent(new Event('murtavine:speech-model-changed'));`,
      V2,
    );
    const start = await shown(driver, 'button[aria-label="Start dictation"]');
    const box = await shown(driver, COMPOSER);
    await box.sendKeys('Note:  ');
    await start.click();
    const stopButton = await shown(driver, 'button[aria-label="Stop recording"]');
    assert.match(await stopButton.getAttribute('class'), /composer-mic-button--recording/);
    // The window grows to its full size after sign-in; the picture waits for it.
    await driver
      .wait(async () => (await driver.executeScript('return window.innerWidth')) >= 900, 5_000)
      .catch(() => undefined);
    await screenshot(driver, 'desktop-chat-dictation-recording.png');
    writer = openSync(sound.fifo, 'w');
    writeSync(writer, helloWorldAudio());
    // The pipe source hands samples on at their own pace: 0.7 s of audio, then a margin.
    await sleep(2000);
    await stopButton.click();
    await driver.wait(
      async () => (await driver.executeScript(`return document.querySelector('${COMPOSER}').value`)) === 'Note: Hello world.',
      SCREEN_TIMEOUT_MS,
      'the transcript did not reach the draft',
    );
    await shown(driver, 'button[aria-label="Start dictation"]');
    await forgetRefreshToken(driver);
  } finally {
    if (writer !== null) closeSync(writer);
    await stop();
    sound.stop();
    service.stop();
  }
});
