import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { MessageMarkdown } from './MessageMarkdown';

/** About 400 KB: a dozen windows, each far taller or shorter than its estimate. */
function largeAnswer(): string {
  const sections: string[] = [];
  for (let i = 1; i <= 1_000; i += 1) {
    const long = i % 3 === 0 ? ' It goes on to say much more about the plan and the review.'.repeat(6) : '';
    sections.push(
      `## Section ${i}\n\nText of section ${i} with **bold** words.${long}\n\n- one of ${i}\n- two of ${i}\n`,
    );
  }
  return sections.join('\n');
}

const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

async function settle() {
  for (let i = 0; i < 4; i += 1) await frame();
}

/** The first drawn heading whose top is inside the scroller's visible part. */
function visibleHeading(scroller: HTMLElement): HTMLElement {
  const top = scroller.getBoundingClientRect().top;
  const heading = Array.from(scroller.querySelectorAll<HTMLElement>('h2')).find(
    (h) => h.getBoundingClientRect().top >= top,
  );
  if (!heading) throw new Error('no heading in sight');
  return heading;
}

const drawnWindows = (scroller: HTMLElement) =>
  Array.from(scroller.querySelectorAll('.answer-window')).filter((w) => w.childElementCount > 0).length;

describe('a very large answer', () => {
  it('draws the windows the reader reaches, without moving what they read', async () => {
    const { container } = render(
      <div style={{ height: '600px', overflowY: 'auto' }}>
        <MessageMarkdown text={largeAnswer()} drawsOnDemand />
      </div>,
    );
    const scroller = container.firstElementChild as HTMLElement;
    const windows = scroller.querySelectorAll('.answer-window').length;
    expect(windows).toBeGreaterThan(5);
    scroller.scrollTop = scroller.scrollHeight;
    await settle();
    expect(drawnWindows(scroller)).toBeLessThanOrEqual(3);
    expect(scroller.textContent).toContain('two of 1000');
    expect(scroller.textContent).not.toContain('Section 1 with');

    let draws = 0;
    for (let step = 0; step < 2_000 && scroller.scrollTop > 0; step += 1) {
      scroller.scrollTop -= 550;
      const heading = visibleHeading(scroller);
      const top = heading.getBoundingClientRect().top;
      const drawnBefore = drawnWindows(scroller);
      await settle();
      if (drawnWindows(scroller) > drawnBefore) draws += 1;
      expect(Math.abs(heading.getBoundingClientRect().top - top)).toBeLessThan(1);
    }
    expect(draws).toBeGreaterThan(3);
    expect(drawnWindows(scroller)).toBe(windows);
    expect(scroller.textContent).toContain('Text of section 1 with');
  }, 60_000);

  it('draws every window of a document at once, as it is printed from what is drawn', () => {
    const { container } = render(
      <div style={{ height: '600px', overflowY: 'auto' }}>
        <MessageMarkdown text={largeAnswer()} />
      </div>,
    );
    const scroller = container.firstElementChild as HTMLElement;
    expect(scroller.querySelectorAll('.answer-window').length).toBeGreaterThan(5);
    expect(drawnWindows(scroller)).toBe(scroller.querySelectorAll('.answer-window').length);
    expect(scroller.textContent).toContain('Text of section 1 with');
  });
});
