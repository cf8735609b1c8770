/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { playwright } from '@vitest/browser-playwright';
import { defineConfig } from 'vite';

// Never fetch a browser of Playwright's own: Debian's chromium is used.
process.env.PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = '1';
const CHROMIUM_PATH = process.env.MURTAVINE_CHROMIUM ?? '/usr/bin/chromium';
// Screenshots from the real-browser tests land beside the other test reports.
const ARTIFACTS_DIR = fileURLToPath(new URL('../test-artifacts', import.meta.url));

export default defineConfig({
  plugins: [react()],
  // The desktop program serves the build from its own private origin, so
  // asset URLs stay absolute from the root.
  base: '/',
  build: {
    outDir: 'dist',
    sourcemap: false,
  },
  test: {
    restoreMocks: true,
    unstubGlobals: true,
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          sequence: { groupOrder: 0 },
          // A guard against hangs, not a speed check: a loaded machine stretches the jsdom tests.
          testTimeout: 30_000,
          environment: 'jsdom',
          include: ['src/**/*.test.{ts,tsx}', 'lint/**/*.test.ts'],
          exclude: ['src/**/*.browser.test.{ts,tsx}'],
          setupFiles: ['./src/test/setup.ts'],
          // Deck pages carry these sheets as text; the tests read what they carry.
          css: { include: [/reveal\.js\/dist\/reveal\.css/, /mvDeckTheme\.css/] },
        },
      },
      {
        extends: true,
        define: { __TEST_ARTIFACTS_DIR__: JSON.stringify(ARTIFACTS_DIR) },
        server: { fs: { allow: ['.', ARTIFACTS_DIR] } },
        // Bundled up front: a dependency found mid-run would reload the page under a test.
        optimizeDeps: {
          include: [
            'react-dom/client',
            'react-router-dom',
            'mermaid',
            'react-markdown',
            'remark-gfm',
            'rehype-raw',
            'rehype-sanitize',
            'lucide-react',
          ],
        },
        test: {
          name: 'browser',
          // After the jsdom tests, so a browser beside them does not starve their time-outs.
          sequence: { groupOrder: 1 },
          testTimeout: 60_000,
          include: ['src/**/*.browser.test.{ts,tsx}'],
          setupFiles: ['./src/test/setup.ts'],
          browser: {
            enabled: true,
            headless: true,
            screenshotFailures: false,
            provider: playwright({
              launchOptions: {
                executablePath: CHROMIUM_PATH,
                args: [
                  '--no-sandbox',
                  '--disable-gpu',
                  '--no-first-run',
                  '--disable-background-networking',
                  '--disable-component-update',
                  '--disable-sync',
                ],
              },
            }),
            instances: [{ browser: 'chromium', viewport: { width: 1100, height: 800 } }],
          },
        },
      },
    ],
  },
});
