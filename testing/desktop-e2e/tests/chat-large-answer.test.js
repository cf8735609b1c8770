// A very large answer in the real program's window: it is shown as soon as its end has arrived,
// and scrolling up through it draws what comes into reach without moving what the reader sees
// (the window's engine does no scroll anchoring of its own).
import { test } from "node:test";
import assert from "node:assert/strict";
import { By, until } from "selenium-webdriver";
import {
  SCREEN_TIMEOUT_MS,
  connectAndSignIn,
  privateFolders,
  screenshot,
  shown,
  startDesktop,
  startService,
  SCREENS,
} from "../harness.js";

const COMPOSER = 'textarea[aria-label="Ask Murtavine"]';

/** About 360 KB of sections of differing heights. */
function largeAnswer() {
  const sections = [];
  for (let i = 1; i <= 1_200; i += 1) {
    const more =
      i % 3 === 0
        ? " It goes on to say much more about the plan and the review.".repeat(
            6,
          )
        : "";
    sections.push(
      `## Section ${i}\n\nText of section ${i} with **bold** words.${more}\n\n- one of ${i}\n- two of ${i}\n`,
    );
  }
  return sections.join("\n");
}

test(
  "a very large answer shows, and scrolling up through it keeps the reader in place",
  { timeout: 240_000 },
  async () => {
    const service = await startService();
    const { driver, stop } = await startDesktop({ env: privateFolders() });
    try {
      await shown(driver, SCREENS.connect);
      await connectAndSignIn(driver, service.origin);
      const answer = largeAnswer();
      await service.control("chat/turns", {
        script: [{ generate: { text: answer, chunk: 16_384 } }, { done: {} }],
      });
      const box = await shown(driver, COMPOSER);
      await box.sendKeys("Everything about the plan");
      await (await shown(driver, 'button[aria-label="Send message"]')).click();
      await driver.wait(
        until.elementLocated(By.xpath('//li[normalize-space()="two of 1200"]')),
        SCREEN_TIMEOUT_MS,
        "the end of the answer is not shown",
      );
      await driver.wait(
        async () =>
          (
            await driver.findElements(
              By.css('button[aria-label="Stop generation"]'),
            )
          ).length === 0,
        SCREEN_TIMEOUT_MS,
        "the answer did not end",
      );

      // Up through the answer a screen at a time: a heading in sight stays where it was while
      // the windows above it are drawn.
      await driver.manage().setTimeouts({ script: 180_000 });
      const result = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const list = document.querySelector('.message-list');
      const frames = async (n) => { for (let i = 0; i < n; i += 1) await new Promise((r) => requestAnimationFrame(r)); };
      const drawn = () => [...list.querySelectorAll('.answer-window')].filter((w) => w.childElementCount > 0).length;
      (async () => {
        const windows = list.querySelectorAll('.answer-window').length;
        const drawnAtEnd = drawn();
        let draws = 0;
        let worst = 0;
        for (let step = 0; step < 3000 && list.scrollTop > 0; step += 1) {
          list.scrollTop -= list.clientHeight * 0.8;
          const top = list.getBoundingClientRect().top;
          const heading = [...list.querySelectorAll('h2')].find((h) => h.getBoundingClientRect().top >= top);
          if (!heading) continue;
          const at = heading.getBoundingClientRect().top;
          const before = drawn();
          await frames(4);
          if (drawn() > before) draws += 1;
          worst = Math.max(worst, Math.abs(heading.getBoundingClientRect().top - at));
        }
        return { windows, drawnAtEnd, draws, worst, drawnAtTop: drawn(), first: list.textContent.includes('Text of section 1 with') };
      })().then(done, (error) => done({ error: String(error) }));`);
      assert.equal(result.error, undefined, result.error);
      assert.ok(result.windows > 6, `only ${result.windows} windows`);
      assert.ok(
        result.drawnAtEnd <= 3,
        `${result.drawnAtEnd} windows drawn at the end`,
      );
      assert.ok(result.draws > 5, `only ${result.draws} draws on the way up`);
      assert.ok(
        result.worst < 1,
        `a heading in sight moved by ${result.worst}px`,
      );
      assert.equal(result.drawnAtTop, result.windows);
      assert.equal(result.first, true);
      await screenshot(driver, "desktop-chat-large-answer-top.png");
    } finally {
      await stop();
      service.stop();
    }
  },
);
