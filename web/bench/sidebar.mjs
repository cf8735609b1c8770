// sidebar: the built app signs in to 5,000 conversations in 40 projects with every group
// expanded by the stored set. Prints the ms from the conversation list's answer to the
// sidebar's first painted rows, the ms from a "Load more" click in a 1,000-row group to its
// paint, and the long tasks from sign-in on.
import path from 'node:path';
import { chromium } from 'playwright-core';
import { control, serveProductionBuild } from './support.mjs';

const PROJECTS = 40;
const CONVERSATIONS = 5_000;
const BIG_GROUP = 1_000;
const EXPANDED_KEY = 'murtavine.projectConversations.expandedGroups.v1';
// Seeding 5,000 conversations takes the fake a while.
const CONTROL_TIMEOUT_MS = 30_000;

async function seed(base) {
  const names = Array.from({ length: PROJECTS }, (_, i) => `Project ${String(i).padStart(2, '0')}`);
  const { projects } = await control(base, 'chat/projects', { names }, { timeoutMs: CONTROL_TIMEOUT_MS });
  const start = Date.UTC(2026, 0, 1);
  const conversations = Array.from({ length: CONVERSATIONS }, (_, i) => {
    // The first project holds 1,000; the rest spread over the others and the unfiled group.
    const slot = i < BIG_GROUP ? 0 : (i % PROJECTS) + 1;
    return {
      title: `Conversation ${i}`,
      project_id: slot === 0 ? projects[0].id : slot === PROJECTS ? null : projects[slot].id,
      updated_at: new Date(start + i * 60_000).toISOString(),
    };
  });
  await control(base, 'chat/conversations', { conversations }, { timeoutMs: CONTROL_TIMEOUT_MS });
  return { projects, bigGroup: projects[0].name };
}

export async function sidebar({ service, webDir, port, chromiumPath }) {
  const { projects, bigGroup } = await seed(service.url);
  const app = await serveProductionBuild(webDir, {
    port,
    outDir: path.join(webDir, 'node_modules/.bench-sidebar-dist'),
  });
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--no-sandbox', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    const expanded = JSON.stringify(['unfiled', ...projects.map((p) => p.id)]);
    await page.addInitScript(
      ([key, value]) => {
        window.localStorage.setItem(key, value);
        const record = { longTasks: [], firstRowsPaintedAt: null, watching: false };
        window.__sidebarBench = record;
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) {
            if (record.watching) record.longTasks.push(entry.duration);
          }
        }).observe({ type: 'longtask' });
        // The first rows in the sidebar, then the paint that shows them.
        const observer = new MutationObserver(() => {
          if (record.firstRowsPaintedAt !== null || !document.querySelector('.conversation-item')) return;
          observer.disconnect();
          requestAnimationFrame(() =>
            setTimeout(() => {
              record.firstRowsPaintedAt = performance.now();
              record.firstRows = document.querySelectorAll('.conversation-item').length;
            }, 0),
          );
        });
        document.addEventListener('DOMContentLoaded', () =>
          observer.observe(document.body, { childList: true, subtree: true }),
        );
      },
      [EXPANDED_KEY, expanded],
    );
    await page.goto(`${app.url}/`);
    await page.getByLabel('Murtavine URL').fill(service.url);
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByLabel('Email').fill('ada@example.test');
    await page.getByLabel('Password').fill('correct-horse');
    await page.evaluate(() => {
      window.__sidebarBench.watching = true;
    });
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.waitForFunction(() => window.__sidebarBench.firstRowsPaintedAt !== null, null, {
      timeout: 60_000,
    });
    const listed = await page.evaluate(() => {
      const answers = performance
        .getEntriesByType('resource')
        .filter((e) => /\/chat-conversations$/.test(new URL(e.name).pathname));
      return { answeredAt: answers.length ? answers[0].responseEnd : null };
    });
    const firstPaint = await page.evaluate(() => window.__sidebarBench.firstRowsPaintedAt);
    const rowsFirstPainted = await page.evaluate(() => window.__sidebarBench.firstRows);
    // Every expanded group draws its first 30 rows, slice by slice.
    const expected = 30 * (PROJECTS + 1);
    await page.waitForFunction((n) => document.querySelectorAll('.conversation-item').length >= n, expected, {
      timeout: 60_000,
    });
    const allDrawnAt = await page.evaluate(() => performance.now());
    const rowsShown = await page.locator('.conversation-item').count();

    const loadMoreMs = await page.evaluate((group) => {
      const header = [...document.querySelectorAll('.conversation-group')].find(
        (g) => g.querySelector('.conversation-group-name')?.textContent === group,
      );
      const button = header?.querySelector('.conversation-load-more');
      if (!button) return null;
      const started = performance.now();
      button.click();
      return new Promise((resolve) =>
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started), 0)),
      );
    }, bigGroup);
    const rowsAfterLoadMore = await page.locator('.conversation-item').count();
    const longTasks = await page.evaluate(() => window.__sidebarBench.longTasks);
    const round = (ms) => (ms === null ? null : +ms.toFixed(2));
    return {
      projects: PROJECTS,
      conversations: CONVERSATIONS,
      rowsFirstPainted,
      rowsShown,
      rowsAfterLoadMore,
      allRowsDrawnWithinMs: listed.answeredAt === null ? null : round(allDrawnAt - listed.answeredAt),
      listAnswerToFirstPaintMs: listed.answeredAt === null ? null : round(firstPaint - listed.answeredAt),
      loadMoreToPaintMs: round(loadMoreMs),
      longTasks: longTasks.length,
      longestTaskMs: round(Math.max(0, ...longTasks)),
      goal: { listAnswerToFirstPaintMs: 100, longestTaskMs: 50 },
    };
  } finally {
    await browser.close();
    await app.close();
  }
}
