/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { playwright } from '@vitest/browser-playwright';
import { defineConfig, type Plugin } from 'vite';

// Never fetch a browser of Playwright's own: Debian's chromium is used.
process.env.PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = '1';
const CHROMIUM_PATH = process.env.MURTAVINE_CHROMIUM ?? '/usr/bin/chromium';
// Screenshots from the real-browser tests land beside the other test reports.
const ARTIFACTS_DIR = fileURLToPath(new URL('../test-artifacts', import.meta.url));

/**
 * The built page paints its carried connect screen before any of the application runs: the boot
 * script and the entry style sheet are written into the page (no fetch before the first paint),
 * and the entry module and its imports are only named, for the boot script to start once that screen
 * is shown.
 */
function paintBeforeApplication(): Plugin {
  return {
    name: 'murtavine-paint-before-application',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, context) {
        const boot = readFileSync(fileURLToPath(new URL('./public/boot.js', import.meta.url)), 'utf8');
        const styles = Object.values(context.bundle ?? {}).filter(
          (item) => item.type === 'asset' && item.fileName.endsWith('.css'),
        );
        let page = html.replace('<script src="/boot.js"></script>', () => `<script>\n${boot}</script>`);
        // Named, not preloaded: a preload is fetched and parsed beside the first paint.
        page = page.replace(
          /<script type="module" crossorigin src="([^"]+)"><\/script>/,
          (_tag, src: string) => `<meta name="application-entry" content="${src}">`,
        );
        page = page.replace(
          /<link rel="modulepreload" crossorigin href="([^"]+)">/g,
          (_tag, href: string) => `<meta name="application-module" content="${href}">`,
        );
        page = page.replace(
          /<link rel="stylesheet" crossorigin href="\/([^"]+\.css)">/g,
          (tag, file: string) => {
            const sheet = styles.find((item) => item.fileName === file);
            return sheet && sheet.type === 'asset' ? `<style>\n${String(sheet.source)}</style>` : tag;
          },
        );
        if (!page.includes('name="application-entry"') || page.includes('src="/boot.js"')) {
          throw new Error('the entry page no longer has the shape the start-up expects');
        }
        return page;
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), paintBeforeApplication()],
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
