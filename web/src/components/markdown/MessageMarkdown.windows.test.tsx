import { render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { buildAnswer } from '../../../bench/pages/growthAnswer';
import type { AnswerView, GrowingAnswer } from './answerWindows';
import { MessageMarkdown } from './MessageMarkdown';

// Windows of one character: every place a window may end is a cut. With
// `chars` unset, each answer is drawn as one.
const windowing = vi.hoisted(() => ({ chars: undefined as number | undefined, views: [] as AnswerView[] }));

vi.mock('./answerWindows', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./answerWindows')>();
  return {
    ...actual,
    advanceAnswer: (previous: GrowingAnswer | null, text: string) => {
      const next = actual.advanceAnswer(previous, text, windowing.chars ?? Number.POSITIVE_INFINITY);
      windowing.views.push(next.view);
      return next;
    },
  };
});
vi.mock('mermaid', () => ({
  default: { initialize: vi.fn(), render: vi.fn(async () => ({ svg: '<svg></svg>' })) },
}));

/** Blocks that must not be cut: a loose list, a fence with blank lines, a table, a quote. */
function section(i: number): string {
  return [
    `## Part ${i}`,
    '',
    `Opening text of part ${i} with [[Plan|the plan]] and a citation [${(i % 3) + 1}].`,
    '',
    `- loose item one of ${i}`,
    '',
    '  its second paragraph',
    '',
    `- loose item two of ${i}`,
    '',
    '```ts',
    `const first${i} = 1;`,
    '',
    `const second${i} = 2;`,
    '```',
    '',
    '| Key | Value |',
    '|---|---|',
    `| ${i} | ${i * 2} |`,
    '',
    `> A remark on ${i}`,
    '',
  ].join('\n');
}

const ANSWER = [
  buildAnswer(6_000).split('\n---\nSources:')[0],
  '',
  ...Array.from({ length: 30 }, (_, i) => section(i)),
  '---',
  'Sources:',
  '[1] Report \u2014 https://example.com/r',
  '[2] Plan \u2014 [[Quarterly plan]]',
].join('\n');

const props = { onCitationClick: vi.fn(), onWikiLinkClick: vi.fn() };

function drawn(container: HTMLElement): string {
  const content = container.querySelector('.message-content')!;
  const windows = Array.from(content.querySelectorAll(':scope > .answer-window'));
  const html = windows.length > 0 ? windows.map((frame) => frame.innerHTML).join('') : content.innerHTML;
  // Blocks drawn one by one lack only the line breaks the one-piece drawing puts between them.
  return html.replace(/>\n</g, '><');
}

function drawWhole(text: string): string {
  windowing.chars = undefined;
  const whole = render(<MessageMarkdown text={text} {...props} />);
  const html = drawn(whole.container);
  whole.unmount();
  return html;
}

describe('a large answer drawn in windows', () => {
  it('draws the same as the whole answer drawn at once', () => {
    const expected = drawWhole(ANSWER);
    windowing.chars = 1;
    windowing.views = [];
    const windowed = render(<MessageMarkdown text={ANSWER} {...props} />);
    expect(windowing.views.at(-1)!.windows.length).toBeGreaterThan(100);
    expect(drawn(windowed.container)).toBe(expected);
    expect(expected).toContain('class="citation-link');
    expect(expected).not.toContain('Report');
  });

  it('draws a streamed answer the same, and keeps the windows before the growing one', () => {
    const expected = drawWhole(ANSWER);
    windowing.chars = 1;
    const streamed = render(<MessageMarkdown text="" {...props} />);
    let firstHeading: Element | null = null;
    for (let end = 211; end < ANSWER.length; end += 211) {
      streamed.rerender(<MessageMarkdown text={ANSWER.slice(0, end)} {...props} />);
      firstHeading ??= streamed.container.querySelector('h1');
      // A window once closed is neither parsed nor drawn again.
      expect(streamed.container.querySelector('h1')).toBe(firstHeading);
    }
    streamed.rerender(<MessageMarkdown text={ANSWER} {...props} />);
    expect(drawn(streamed.container)).toBe(expected);
  }, 60_000);

  it('draws an answer whose sources refer across windows as one', () => {
    const text = `${ANSWER.split('\n---\nSources:')[0]}\n\nSee [the guide][g].\n\n[g]: https://example.com/guide\n`;
    const expected = drawWhole(text);
    windowing.chars = 1;
    const windowed = render(<MessageMarkdown text={text} {...props} />);
    expect(drawn(windowed.container)).toBe(expected);
    expect(expected).toContain('href="https://example.com/guide"');
  });
});
