// Runs the view-messages benchmark in Debian's chromium and, with --shots,
// saves the message-card page in light and dark to test-artifacts/.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { createServer } from 'vite';

const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const ART_DIR = process.env.ART_DIR ?? path.resolve(WEB_DIR, '../test-artifacts');
const GOAL_CONVERSATION_MS = 40;
const GOAL_ROW_LIST_US = 200;
const RESULT_TIMEOUT_MS = 60_000;

const server = await createServer({
  root: WEB_DIR,
  logLevel: 'error',
  server: { host: '127.0.0.1', port: 0, strictPort: false },
});
await server.listen();
const { port } = server.httpServer.address();
const base = `http://127.0.0.1:${port}`;
const browser = await chromium.launch({
  executablePath: process.env.MURTAVINE_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu'],
});
try {
  const page = await browser.newPage();
  await page.goto(`${base}/bench/view-messages.html`);
  await page.waitForFunction(() => window.benchResult !== undefined, null, { timeout: RESULT_TIMEOUT_MS });
  const result = await page.evaluate(() => window.benchResult);
  console.log(
    `view-messages: conversation of 400 messages ${result.conversationMs.toFixed(2)} ms (goal ${GOAL_CONVERSATION_MS} ms)`,
  );
  console.log(
    `view-messages: one row list of 12 rows ${result.rowListUs.toFixed(1)} µs (goal ${GOAL_ROW_LIST_US} µs)`,
  );
  if (process.argv.includes('--shots')) {
    mkdirSync(ART_DIR, { recursive: true });
    for (const theme of ['light', 'dark']) {
      const shot = await browser.newPage({ viewport: { width: 780, height: 900 } });
      await shot.goto(`${base}/bench/message-cards.html?theme=${theme}`);
      await shot.locator('.edit-card').waitFor();
      const file = path.join(ART_DIR, `message-cards-${theme}.png`);
      await shot.screenshot({ path: file, fullPage: true });
      console.log(`saved ${file}`);
    }
  }
} finally {
  await browser.close();
  await server.close();
}
