// The Files screen in the real program's window: a missing document, "Download file" through
// the system's save dialog and "Print page" through the program's print file; an asset whose
// name no file system takes downloads under a shortened one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { By } from 'selenium-webdriver';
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

const run = promisify(execFile);
const XDOTOOL_TIMEOUT_MS = 20_000;

const control = (service, name, body) => service.control(`knowledge/${name}`, body);

const button = (driver, scope, name) =>
  driver.wait(
    async () => {
      const found = await driver.findElements(
        By.xpath(`//*[@aria-label="${scope}"]//button[normalize-space()="${name}"]`),
      );
      return found[0] ?? null;
    },
    SCREEN_TIMEOUT_MS,
    `no button ${name}`,
  );

const titled = (driver, title) =>
  driver.wait(
    async () =>
      (
        await driver.findElements(
          By.xpath(`//section[@aria-label="Document preview"]//header//h1[normalize-space()="${title}"]`),
        )
      ).length > 0,
    SCREEN_TIMEOUT_MS,
    `no document titled ${title}`,
  );

/** Every file below a folder, searched to any depth. */
function filesBelow(root) {
  if (!existsSync(root)) return [];
  return readdirSync(root).flatMap((name) => {
    const path = join(root, name);
    return statSync(path).isDirectory() ? filesBelow(path) : [path];
  });
}

async function waitForFile(find, what) {
  const deadline = Date.now() + SCREEN_TIMEOUT_MS;
  for (;;) {
    const found = find();
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

async function xdotool(...args) {
  const { stdout } = await run('xdotool', args, { timeout: XDOTOOL_TIMEOUT_MS });
  return stdout.trim();
}

test('Files: a missing document, saving through the dialog and printing to a print file', { timeout: 180_000 }, async () => {
  const service = await startService();
  const folders = privateFolders();
  const { driver, stop } = await startDesktop({ env: folders });
  try {
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);
    await driver.executeScript("window.location.hash = '#/files';");
    // A listed entry without a document: the program's error record never reaches the page as text.
    await control(service, 'tree', { path: 'workspace', count: 1 });
    await (await button(driver, 'File areas', 'Workspace')).click();
    await (await button(driver, 'File areas', 'item-00001.md')).click();
    const failure = await shown(driver, 'section[aria-label="Document preview"] [role="alert"]');
    assert.equal(await failure.getText(), 'Unable to open this document.');

    await (await button(driver, 'File areas', 'Private')).click();
    await (await button(driver, 'File areas', 'raw')).click();

    await (await button(driver, 'File areas', 'welcome.md')).click();
    await titled(driver, 'Welcome');

    // The save dialog proposes "Welcome.md"; a folder typed before the name takes it there.
    const target = mkdtempSync(join(tmpdir(), 'murtavine-save-'));
    await (await button(driver, 'Document preview', 'Download file')).click();
    const dialog = await xdotool('search', '--sync', '--onlyvisible', '--name', '^Save file$');
    await xdotool('windowactivate', '--sync', dialog.split('\n')[0]);
    await xdotool('key', '--clearmodifiers', 'Home');
    await xdotool('type', '--delay', '30', `${target}/`);
    await xdotool('key', '--clearmodifiers', 'Return');
    const saved = await waitForFile(() => {
      const path = join(target, 'Welcome.md');
      return existsSync(path) && readFileSync(path, 'utf8') !== '' ? path : null;
    }, 'the saved file');
    assert.equal(readFileSync(saved, 'utf8'), '# Welcome\n\nNotes for the **team**.\n');

    // A whole HTML page prints with the application's styles copied in as text: the print
    // window loads from a file URL, where "/assets/…" would point nowhere.
    await (await button(driver, 'File areas', 'board.html')).click();
    await titled(driver, 'Board');
    await (await button(driver, 'Document preview', 'Print page')).click();
    const page = await waitForFile(
      () => filesBelow(folders.XDG_DATA_HOME).find((p) => /\/print\/Board-\d+\.html$/.test(p)),
      'the print file',
    );
    const html = readFileSync(page, 'utf8');
    assert.match(html, /<title>Board<\/title>/);
    assert.match(html, /<main class="murtavine-print-page">[\s\S]*<h1>Board<\/h1>[\s\S]*<\/main>/);
    assert.match(html, /\.file-browser-markdown\s*\{/, 'the application stylesheet is inlined');
    assert.doesNotMatch(html, /\/assets\//);
    assert.doesNotMatch(html, /<link[^>]+stylesheet/);
  } catch (error) {
    const log = await (await fetch(`${service.origin}/__control/requests?method=GET`)).json();
    console.error(log.map((r) => `${r.time} ${r.path}${r.query ?? ''}`).join('\n'));
    await screenshot(driver, 'desktop-files-failure.png');
    throw error;
  } finally {
    await forgetRefreshToken(driver);
    await stop();
    service.stop();
  }
});

test('Files: an asset with a 1,000-byte name downloads under a name the file system takes', { timeout: 180_000 }, async () => {
  const service = await startService();
  const folders = privateFolders();
  // The download folder as the desktop names it.
  const home = join(folders.XDG_DATA_HOME, '..', 'home');
  const downloads = join(home, 'Downloads');
  mkdirSync(downloads, { recursive: true });
  writeFileSync(join(folders.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  // 498 two-byte letters and ".csv": 1,000 bytes of UTF-8.
  const name = `${'\u00e9'.repeat(498)}.csv`;
  await control(service, 'seed', { assets: [{ path: `~/raw/${name}`, contentType: 'text/csv', text: 'a,b\n1,2\n' }] });
  const { driver, stop } = await startDesktop({ env: { ...folders, HOME: home } });
  try {
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);
    await driver.executeScript("window.location.hash = '#/files';");
    await (await button(driver, 'File areas', 'Private')).click();
    await (await button(driver, 'File areas', 'raw')).click();
    await (await shown(driver, `button.file-area-leaf[title="~/raw/${name}"]`)).click();
    await shown(driver, '.file-browser-heading h1');
    // The name is cut inside its columns: nothing is pushed out of the window.
    const overflow = await driver.executeScript(
      `const sideways = (e) => e.scrollWidth - e.clientWidth;
       const tree = document.querySelector('[aria-label="File browser folders"]');
       const preview = document.querySelector('[aria-label="Document preview"]');
       return { tree: tree.getBoundingClientRect().left >= 0 && sideways(tree) <= 0,
                preview: preview.getBoundingClientRect().right <= window.innerWidth && sideways(preview) <= 0,
                page: sideways(document.documentElement) <= 0 && window.scrollX === 0 };`,
    );
    assert.deepEqual(overflow, { tree: true, preview: true, page: true });
    await (await button(driver, 'Document preview', 'Download file')).click();
    const saved = await waitForFile(() => {
      const found = readdirSync(downloads).filter((f) => f.endsWith('.csv'));
      return found.length > 0 && readFileSync(join(downloads, found[0]), 'utf8') !== '' ? found[0] : null;
    }, 'the downloaded file');
    assert.equal(saved, `${'\u00e9'.repeat(125)}.csv`);
    assert.equal(readFileSync(join(downloads, saved), 'utf8'), 'a,b\n1,2\n');
    await screenshot(driver, 'desktop-files-long-name-download.png');
  } finally {
    await forgetRefreshToken(driver);
    await stop();
    service.stop();
  }
});
