#!/usr/bin/env node
// Browser benchmarks: `npm run bench -- <name>`. Each starts the fake service and a
// Vite dev server, drives Debian's chromium through the Playwright library and prints
// one JSON line. Outside pass/fail: the numbers are for reading, not for asserting.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { createServer } from 'vite';
import { chatDrawing } from './chatDrawing.mjs';
import { chatStreaming } from './chatStreaming.mjs';
import { documentReader } from './documentReader.mjs';
import { initialLoad } from './initialLoad.mjs';
import { markdownGrowth } from './markdownGrowth.mjs';
import { knowledgeEventReplay } from './knowledgeEventReplay.mjs';
import { knowledgeTree } from './knowledgeTree.mjs';
import { sidebar } from './sidebar.mjs';
import { control, freePort, startFakeService } from './support.mjs';

const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const CHROMIUM = process.env.MURTAVINE_CHROMIUM ?? '/usr/bin/chromium';
const RUN_TIMEOUT_MS = Number(process.env.BENCH_TIMEOUT_MS ?? 300_000);

const STREAM_EVENTS = 20_000;

const BENCHES = {
  /** 20,000 sequenced deltas as fast as the fake can, 1% duplicated, one held back every 2,000. */
  'stream-throughput': async ({ page, service, pageUrl }) => {
    await control(
      service.url,
      'chat/turns',
      {
        script: [
          {
            generate: {
              count: STREAM_EVENTS,
              text: 'w',
              duplicateEvery: 100,
              holdBackEvery: 2_000,
            },
          },
          { done: {} },
        ],
      },
      { timeoutMs: 5_000 },
    );
    await page.goto(`${pageUrl}/bench/pages/stream-throughput.html`);
    await page.waitForFunction(() => typeof window.runStreamThroughput === 'function');
    const result = await page.evaluate(
      ([base, events]) => window.runStreamThroughput(base, events),
      [service.url, STREAM_EVENTS],
    );
    return {
      ...result,
      eventsPerSecond: Math.round(result.events / result.seconds),
      goal: { eventsPerSecond: 10_000, longestTaskMs: 50 },
    };
  },
  /** A 20,000-character answer drawn in 400 growing steps of 50 characters. */
  'markdown-growth': async ({ page }) => markdownGrowth({ page, webDir: WEB_DIR, port: await freePort() }),
  /** 2,000 logged knowledge events replayed to the signed-in window after its socket drops. */
  'knowledge-event-replay': async ({ page, service }) =>
    knowledgeEventReplay({ page, service, webDir: WEB_DIR, port: await freePort() }),
  /** The settings opened on Connections 50 times: click to the Google card with its status. */
  'settings-open': async ({ page, service, vite }) =>
    (await vite.ssrLoadModule('/bench/settings-open.bench.ts')).settingsOpen({
      page,
      service,
      webDir: WEB_DIR,
      port: await freePort(),
    }),
  /** The Apps tab with 500 MCP servers and 50 managed apps: list paint, typing and switches. */
  'mcp-list': async ({ page, service, vite }) =>
    (await vite.ssrLoadModule('/bench/mcp-list.bench.ts')).mcpList({
      page,
      service,
      webDir: WEB_DIR,
      port: await freePort(),
    }),
  /** The built app streaming a 20,000-character answer at 50 deltas a second. */
  'chat-streaming': async ({ service, vite }) =>
    chatStreaming({ service, vite, webDir: WEB_DIR, port: await freePort(), chromiumPath: CHROMIUM }),
  /** A stored chat of 300 messages opened, click to painted, vs one of 2; 1,000 vs 300. */
  'chat-open': async ({ service, vite }) =>
    chatDrawing('chat-open')({
      service,
      vite,
      webDir: WEB_DIR,
      port: await freePort(),
      chromiumPath: CHROMIUM,
    }),
  /** The heap's growth per answer while 50 answers of 20,000 characters arrive in one chat. */
  'chat-memory': async ({ service, vite }) =>
    chatDrawing('chat-memory')({
      service,
      vite,
      webDir: WEB_DIR,
      port: await freePort(),
      chromiumPath: CHROMIUM,
    }),
  /** One answer of 5 MB vs one of 500 KB: time to drawn and heap. */
  'chat-large-answer': async ({ service, vite }) =>
    chatDrawing('chat-large-answer')({
      service,
      vite,
      webDir: WEB_DIR,
      port: await freePort(),
      chromiumPath: CHROMIUM,
    }),
  /** The administration screen with 1,000 users and 300 invites: opening, and "Show deactivated". */
  'attachment-upload': async ({ page, service, vite }) => {
    const { attachmentUpload } = await vite.ssrLoadModule('/bench/attachment-upload.bench.ts');
    return attachmentUpload({ page, serviceUrl: service.url, webDir: WEB_DIR });
  },
  /** A 200-slide deck opened ten times in the file browser, and its print page laid out. */
  'slide-deck-200': async ({ page, service, vite }) => {
    const { slideDeck } = await vite.ssrLoadModule('/bench/slide-deck.bench.ts');
    return slideDeck({ page, serviceUrl: service.url, webDir: WEB_DIR });
  },
  'admin-users': async ({ page, service, vite }) => {
    const { adminUsers } = await vite.ssrLoadModule('/bench/admin-users.bench.ts');
    return adminUsers({ page, serviceUrl: service.url, webDir: WEB_DIR });
  },
  /** A folder of 2,000 entries expanded ten times, read anew each time, to its last row. */
  'knowledge-tree-2000': async ({ page, service }) =>
    knowledgeTree({ page, service, webDir: WEB_DIR, port: await freePort() }),
  /** A 500 KB live page with a 100 KB region: 10 bursts of typing, from the last key to the save. */
  'live-html-save': async ({ page, service, vite }) =>
    (await vite.ssrLoadModule('/bench/live-html-save.bench.ts')).liveHtmlSave({
      page,
      service,
      webDir: WEB_DIR,
      port: await freePort(),
    }),
  /** A 500 KB Markdown document opened ten times from the reader's folder explorer. */
  'reader-open-500kb': async ({ page, service }) =>
    documentReader({ page, service, webDir: WEB_DIR, port: await freePort() }),
  /** The connect screen's first script and first paint vs a static twin, BENCH_PAIRS cold loads each. */
  'initial-load': async ({ page }) =>
    initialLoad({
      browser: page.context().browser(),
      webDir: WEB_DIR,
      port: await freePort(),
      pairs: Number(process.env.BENCH_PAIRS ?? 10),
    }),
  /** Sign-in to 5,000 conversations in 40 projects, every group expanded; then "Load more". */
  sidebar: async ({ service }) =>
    sidebar({ service, webDir: WEB_DIR, port: await freePort(), chromiumPath: CHROMIUM }),
};

async function main() {
  const name = process.argv[2];
  const bench = BENCHES[name];
  if (!bench) {
    process.stderr.write(`usage: npm run bench -- <${Object.keys(BENCHES).join('|')}>\n`);
    process.exit(2);
  }
  const service = await startFakeService();
  const vite = await createServer({
    root: WEB_DIR,
    configFile: path.join(WEB_DIR, 'vite.config.ts'),
    server: { host: '127.0.0.1', port: await freePort(), strictPort: true },
    logLevel: 'error',
  });
  await vite.listen();
  const pageUrl = `http://127.0.0.1:${vite.config.server.port}`;
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  const guard = setTimeout(() => {
    process.stderr.write(`bench ${name} did not finish in time\n`);
    process.exit(1);
  }, RUN_TIMEOUT_MS);
  try {
    const page = await browser.newPage();
    const result = await bench({ page, service, pageUrl, vite });
    process.stdout.write(`${JSON.stringify({ bench: name, ...result })}\n`);
  } finally {
    clearTimeout(guard);
    await browser.close();
    await vite.close();
    service.stop();
  }
}

await main();
