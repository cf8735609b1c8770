/// <reference types="node" />
// admin-users: the administration screen with 1,000 users and 300 invites in the
// fake service. Prints the time from opening "/admin" (from the profile menu, and
// as a fresh page load) to the users table painted, and the p95 of "Show
// deactivated" click-to-paint. Served from a production build: React's
// development checks would outweigh the work measured.
import type { Page } from 'playwright-core';
import { control, percentile, serveProductionBuild, signIn } from './support.mjs';

const USERS = 1_000;
const INVITES = 300;
const MENU_OPENS = 7;
const TOGGLES = 40;
const GOAL = { openMs: 300, showDeactivatedP95Ms: 50 };

const round = (value: number) => Math.round(value * 10) / 10;

/**
 * In the page: runs `start` and resolves with the milliseconds until `done()` holds
 * and the frame showing it has been painted (the task after the next animation frame).
 */
function untilPainted(page: Page, action: 'open' | 'toggle', rows: number): Promise<number> {
  return page.evaluate(
    ([kind, wanted]) =>
      new Promise<number>((resolve, reject) => {
        const count = () => document.querySelectorAll('.admin-table-body [role="row"]:not([hidden])').length;
        const before = count();
        const done = () => (kind === 'open' ? count() >= wanted : count() !== before);
        const t0 = performance.now();
        const finish = () => {
          observer.disconnect();
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
        };
        const observer = new MutationObserver(() => {
          if (done()) finish();
        });
        observer.observe(document.body, {
          childList: true,
          subtree: true,
          attributes: true,
          attributeFilter: ['hidden'],
        });
        setTimeout(() => reject(new Error(`${kind} did not paint`)), 20_000);
        const target =
          kind === 'open'
            ? [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find(
                (item) => item.textContent === 'User management',
              )
            : document.querySelector<HTMLInputElement>('.admin-show-deactivated-toggle input');
        if (!target) {
          reject(new Error(`nothing to click for ${kind}`));
          return;
        }
        target.click();
      }),
    [action, rows] as const,
  );
}

export async function adminUsers({
  page,
  serviceUrl,
  webDir,
}: {
  page: Page;
  serviceUrl: string;
  webDir: string;
}) {
  const app = await serveProductionBuild(webDir, { temporary: true });
  try {
    await control(serviceUrl, 'reset', {});
    await control(serviceUrl, 'admin/seed', { users: USERS, invites: INVITES });
    await signIn(page, app.url, serviceUrl);
    // The first screenful of rows (the window shows about a dozen).
    const firstRows = 40;

    const menuOpens: number[] = [];
    for (let i = 0; i < MENU_OPENS; i += 1) {
      await page.locator('.profile-trigger').click();
      menuOpens.push(await untilPainted(page, 'open', firstRows));
      // CSS locators: role queries over a thousand rows would keep the page busy between rounds.
      await page.locator('button[aria-label="Close admin settings"]').click();
      await page.locator('section[aria-label="Chat workspace"]').waitFor();
    }

    // A fresh load of "/admin": session restore, both lists and the table, timed
    // in the page from the start of the navigation.
    await page.addInitScript((wanted: number) => {
      const observer = new MutationObserver(() => {
        if (document.querySelectorAll('.admin-table-body [role="row"]').length < wanted) return;
        observer.disconnect();
        requestAnimationFrame(() =>
          setTimeout(() => {
            (window as unknown as { adminPaintedAt: number }).adminPaintedAt = performance.now();
          }, 0),
        );
      });
      document.addEventListener('DOMContentLoaded', () =>
        observer.observe(document.body, { childList: true, subtree: true }),
      );
    }, firstRows);
    await page.goto(`${app.url}/admin`);
    const coldLoadMs = Number(
      await (
        await page.waitForFunction(
          () => (window as unknown as { adminPaintedAt?: number }).adminPaintedAt,
          null,
          {
            timeout: 20_000,
          },
        )
      ).jsonValue(),
    );

    await page.waitForFunction(
      (all: number) => document.querySelectorAll('.admin-table-body [role="row"]').length >= all,
      USERS + 2,
    );
    const toggles: number[] = [];
    for (let i = 0; i < TOGGLES; i += 1) toggles.push(await untilPainted(page, 'toggle', 0));
    const shownRows = await page.locator('.admin-table-body [role="row"]:not([hidden])').count();

    return {
      users: USERS + 2,
      invites: INVITES,
      rowsShown: shownRows,
      openFromMenuMs: { p50: round(percentile(menuOpens, 50)), max: round(Math.max(...menuOpens)) },
      openFreshLoadMs: round(coldLoadMs),
      showDeactivatedMs: { p50: round(percentile(toggles, 50)), p95: round(percentile(toggles, 95)) },
      goal: GOAL,
    };
  } finally {
    await app.close();
  }
}
