// The chat screen in the real program's window: a question streams its answer in over the
// page's own chat-stream socket, a stop cancels the next turn, the copy action reports
// "Copied", and a diagram in the answer is drawn.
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

const COMPOSER = 'textarea[aria-label="Ask Murtavine"]';
const STOP = 'button[aria-label="Stop generation"]';
const ANSWER = '.message-list article.message.assistant';

const control = (service, name, body) => service.control(`chat/${name}`, body);

async function ask(driver, text) {
  const box = await shown(driver, COMPOSER);
  await driver.wait(until.elementIsEnabled(box), SCREEN_TIMEOUT_MS);
  await box.sendKeys(text);
  await box.sendKeys(Key.ENTER);
}

const framesOfType = async (service, type) =>
  (await control(service, 'frames')).flatMap((s) => s.frames.filter((f) => f.type === type));

// Read through the page: element handles go stale while an answer streams.
const count = (driver, css) => driver.executeScript('return document.querySelectorAll(arguments[0]).length', css);
const textOf = (driver, css, index) =>
  driver.executeScript('return document.querySelectorAll(arguments[0])[arguments[1]]?.innerText ?? ""', css, index);
const gone = (driver, css) => async () => (await count(driver, css)) === 0;

test('a turn streams in the window, stops on request, copies and draws its diagram', { timeout: 240_000 }, async () => {
  const service = await startService();
  const { driver, stop } = await startDesktop({ env: privateFolders() });
  try {
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);

    await control(service, 'turns', {
      scripts: [
        [
          { delta: 'The plan has two steps.\n\n' },
          { wait: 400 },
          { delta: '```mermaid\ngraph TD\n  A[Start] --> B[Finish]\n```\n' },
          { wait: 400 },
          { done: {} },
        ],
        [{ delta: 'Partial answer' }, { wait: 20_000 }, { done: {} }],
      ],
    });
    await ask(driver, 'Show the plan');
    await shown(driver, STOP);
    await driver.wait(gone(driver, STOP), SCREEN_TIMEOUT_MS, 'the first turn did not finish');
    await shown(driver, ANSWER);
    assert.match(await textOf(driver, ANSWER, 0), /The plan has two steps\./);
    const diagram = await shown(driver, `${ANSWER} .mermaid-diagram svg`);
    assert.ok((await diagram.getRect()).height > 0);
    await screenshot(driver, 'desktop-chat-diagram.png');

    const copy = await shown(driver, `${ANSWER} button[aria-label="Copy message"]`);
    await copy.click();
    await shown(driver, `${ANSWER} button[aria-label="Copied"]`);

    await ask(driver, 'Start something long');
    await driver.wait(
      async () => (await textOf(driver, ANSWER, 1)).includes('Partial answer'),
      SCREEN_TIMEOUT_MS,
      'the second answer did not stream',
    );
    await (await shown(driver, STOP)).click();
    await driver.wait(gone(driver, STOP), SCREEN_TIMEOUT_MS, 'the stop button stayed');
    await driver.wait(
      async () => (await framesOfType(service, 'cancel_turn')).length === 1,
      SCREEN_TIMEOUT_MS,
      'no cancel_turn reached the service',
    );
    assert.equal((await framesOfType(service, 'cancel_turn'))[0].reason, 'user_requested');
    assert.equal((await textOf(driver, ANSWER, 1)).trim(), 'Partial answer');
    // Only the session socket stays.
    await driver.wait(
      async () => (await control(service, 'sockets')).open === 1,
      SCREEN_TIMEOUT_MS,
      'a turn socket stayed open',
    );
    const sockets = await control(service, 'frames');
    const origins = new Set(sockets.map((s) => s.origin));
    assert.deepEqual([...origins], ['app://localhost']);
    // The second question went to the conversation the first one made.
    assert.equal((await framesOfType(service, 'start_turn')).length, 1);
    assert.equal((await framesOfType(service, 'append_turn')).length, 1);
  } finally {
    await forgetRefreshToken(driver);
    await stop();
    service.stop();
  }
});

test('the cards under an answer are drawn with their styles in the window', { timeout: 240_000 }, async () => {
  const service = await startService();
  const { driver, stop } = await startDesktop({ env: privateFolders() });
  const style = (css, property) =>
    driver.executeScript(
      'const e = document.querySelector(arguments[0]); return e ? getComputedStyle(e)[arguments[1]] : null;',
      css,
      property,
    );
  try {
    await shown(driver, SCREENS.connect);
    await connectAndSignIn(driver, service.origin);
    await control(service, 'turns', {
      scripts: [
        [
          { delta: 'Updated the plan.' },
          {
            done: {
              activities: [
                {
                  type: 'file_change',
                  action: 'edited',
                  path: 'workspace/Launch/launch-plan.md',
                  filename: 'launch-plan.md',
                  title: 'Launch plan',
                },
              ],
            },
          },
        ],
        [
          { activity: { activity: 'search', message: 'Searching Murtavine for: launch' } },
          { delta: '## About the launch\n\nOn track.' },
          { silence: true },
        ],
      ],
    });
    await ask(driver, 'Update the launch plan');
    await shown(driver, `${ANSWER} .edit-card .change-card`);
    // Title and path are two parts of the change, in the layout and in the text.
    assert.equal(await style(`${ANSWER} .change-card`, 'display'), 'flex');
    assert.equal(
      (await textOf(driver, `${ANSWER} .change-card`, 0)).replace(/\s+/g, ' ').trim(),
      'Launch plan workspace/Launch/launch-plan.md',
    );
    await screenshot(driver, 'desktop-chat-edit-card.png');

    await ask(driver, 'How is the launch going?');
    await shown(driver, `${ANSWER} h2`);
    await shown(driver, `${ANSWER} .live-tool-action-items`);
    assert.equal(await style(`${ANSWER} .activity-typing-dots span`, 'width'), '4px');
    assert.equal(await style(`${ANSWER} .live-tool-action-items`, 'borderLeftStyle'), 'solid');
    await screenshot(driver, 'desktop-chat-streaming-activity.png');
  } finally {
    await forgetRefreshToken(driver);
    await stop();
    service.stop();
  }
});
