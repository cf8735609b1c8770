import { defineConfig } from '@playwright/test';
import { availableParallelism } from 'node:os';

// Never fetch a browser of Playwright's own: Debian's chromium is used.
process.env.PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = '1';

const CHROMIUM_PATH = process.env.MURTAVINE_CHROMIUM ?? '/usr/bin/chromium';

export default defineConfig({
  testDir: './e2e',
  testMatch: '**/*.e2e.ts',
  globalSetup: './e2e/support/global-setup.ts',
  timeout: 30_000,
  expect: { timeout: 5_000 },
  fullyParallel: true,
  // One browser per core the run may use (taskset included), at most four: more only queue for the CPU.
  workers: Math.max(1, Math.min(4, availableParallelism())),
  retries: 0,
  forbidOnly: !!process.env.CI,
  reporter: process.env.CI ? 'list' : [['list']],
  outputDir: './test-results',
  use: {
    browserName: 'chromium',
    headless: true,
    // A click on a loaded two-core machine can wait seconds for the page's main thread.
    actionTimeout: 10_000,
    navigationTimeout: 10_000,
    trace: 'off',
    launchOptions: {
      executablePath: CHROMIUM_PATH,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    },
  },
});
