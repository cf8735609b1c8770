// The chat sidebar and the e-mail composer in the real program's window: a chat moves into a
// project and back and is renamed through the native commands, and a drafting turn opens the
// composer pane beside the chat.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Key, until } from 'selenium-webdriver';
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

const SIDEBAR = '.sidebar-chat-section';
const PANE = 'aside[aria-label="Email composer"]';
const COMPOSE = { activity: 'tool_call', tool: 'composeGmail', message: 'Prepared email draft: Q3 update' };

const control = (service, name, body) => service.control(name, body);

// Clicks through the page: rows are drawn again as the list changes.
const clickByLabel = (driver, label) =>
  driver.wait(
    () =>
      driver.executeScript(
        `const b = [...document.querySelectorAll('button')].find((e) => e.getAttribute('aria-label') === arguments[0] && !e.disabled);
         if (!b) return false; b.click(); return true;`,
        label,
      ),
    SCREEN_TIMEOUT_MS,
    `no button ${label}`,
  );
const clickMenuItem = (driver, text) =>
  driver.wait(
    () =>
      driver.executeScript(
        `const b = [...document.querySelectorAll('[role="menu"] [role="menuitem"]')].find((e) => e.textContent === arguments[0] && !e.disabled);
         if (!b) return false; b.click(); return true;`,
        text,
      ),
    SCREEN_TIMEOUT_MS,
    `no menu item ${text}`,
  );
const groupOf = (driver, title) =>
  driver.executeScript(
    `const row = [...document.querySelectorAll('.conversation-row')].find((r) => r.textContent.includes(arguments[0]));
     return row?.closest('.conversation-group')?.querySelector('.conversation-group-name')?.textContent ?? null;`,
    title,
  );
const waitFor = (driver, check, message) => driver.wait(check, SCREEN_TIMEOUT_MS, message);

test('the sidebar moves and renames through the native commands; a drafting turn opens the composer', { timeout: 240_000 }, async () => {
  const service = await startService();
  const [project] = (await control(service, 'chat/projects', { names: ['Research'] })).projects;
  const [chat] = (await control(service, 'chat/conversations', { conversations: [{ title: 'Budget notes' }] })).conversations;
  const { driver, stop } = await startDesktop({ env: privateFolders() });
  try {
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);
    await shown(driver, `${SIDEBAR} .conversation-group-button`);
    for (const name of ['Conversations', 'Research']) {
      await waitFor(
        driver,
        () =>
          driver.executeScript(
            `const b = [...document.querySelectorAll('.conversation-group-button')].find((e) => e.textContent === arguments[0] && !e.disabled);
             if (!b) return false; if (b.getAttribute('aria-expanded') !== 'true') b.click(); return true;`,
            name,
          ),
        `no group ${name}`,
      );
    }
    await waitFor(driver, async () => (await groupOf(driver, 'Budget notes')) === 'Conversations', 'the chat is not listed');

    await clickByLabel(driver, 'Budget notes options');
    await clickMenuItem(driver, 'Research');
    await waitFor(driver, async () => (await groupOf(driver, 'Budget notes')) === 'Research', 'the chat did not move');
    await clickByLabel(driver, 'Budget notes options');
    await clickMenuItem(driver, 'Conversations');
    await waitFor(driver, async () => (await groupOf(driver, 'Budget notes')) === 'Conversations', 'the chat did not move back');

    await clickByLabel(driver, 'Budget notes options');
    await clickMenuItem(driver, 'Rename');
    const input = await shown(driver, `${SIDEBAR} input[aria-label="Rename Budget notes"]`);
    // The new name goes in as an input event and the form is submitted as Enter would; key
    // presses from WebDriver raced the chat box for focus and found the field not interactable.
    await driver.executeScript(
      `const input = arguments[0];
       input.focus();
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[1]);
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
      input,
      'Budget 2027',
    );
    await waitFor(driver, async () => (await input.getAttribute('value')) === 'Budget 2027', 'the new name was not typed');
    await driver.executeScript('arguments[0].form.requestSubmit();', input);
    await waitFor(driver, async () => (await groupOf(driver, 'Budget 2027')) === 'Conversations', 'the rename did not show');

    const patches = await service.requests(`/chat-conversations/${chat.id}`, 'PATCH');
    assert.deepEqual(
      patches.map((r) => r.body),
      [`{"project_id":"${project.id}"}`, '{"project_id":null}', '{"title":"Budget 2027"}'],
    );
    // The native side sent them: the page's own origin sends nothing to this path.
    assert.ok(patches.every((r) => r.origin === null));

    await control(service, 'chat/turns', {
      script: [
        { title: 'Mail for the team' },
        { activity: COMPOSE, draft: { subject: 'Q3 update', to: ['grace@example.test'] } },
        { delta: 'I prepared the e-mail.' },
        { done: { activities: [COMPOSE] } },
      ],
    });
    const box = await shown(driver, 'textarea[aria-label="Ask Murtavine"]');
    await driver.wait(until.elementIsEnabled(box), SCREEN_TIMEOUT_MS);
    await box.sendKeys('Write the Q3 mail', Key.ENTER);
    await shown(driver, `${PANE} button[aria-label="Send email to grace@example.test"]`);
    const rect = await (await shown(driver, PANE)).getRect();
    assert.ok(rect.width >= 280, `pane width ${rect.width}`);
    await screenshot(driver, 'desktop-email-composer.png');
    await clickByLabel(driver, 'Discard draft');
    await waitFor(
      driver,
      async () => (await driver.executeScript('return document.querySelectorAll(arguments[0]).length', PANE)) === 0,
      'the pane stayed open',
    );
  } finally {
    await forgetRefreshToken(driver);
    await stop();
    service.stop();
  }
});
