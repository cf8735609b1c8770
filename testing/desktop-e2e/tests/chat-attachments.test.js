// Attachments, PDF drafts and the dictation button in the real window: a dropped file goes
// through the native upload, a generated PDF lands in the download folder under its own name,
// the preview frame cannot reach the bridge, and "Set up dictation" opens the Dictation tab.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { until, By } from 'selenium-webdriver';
import {
  SCREEN_TIMEOUT_MS,
  connectAndSignIn,
  forgetRefreshToken,
  privateFolders,
  shown,
  startDesktop,
  startService,
} from '../harness.js';

const ART_DIR = process.env.ART_DIR;
const COMPOSER = 'textarea[aria-label="Ask Murtavine"]';

async function screenshot(driver, name) {
  if (!ART_DIR) return;
  mkdirSync(ART_DIR, { recursive: true });
  writeFileSync(join(ART_DIR, name), await driver.takeScreenshot(), 'base64');
}

async function control(service, name, body, method = body === undefined ? 'GET' : 'POST') {
  const res = await fetch(`${service.origin}/__control/${name}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(5_000),
  });
  return res.json();
}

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
