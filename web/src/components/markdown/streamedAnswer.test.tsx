import { act, render } from '@testing-library/react';
import type { Root } from 'mdast';
import mermaid from 'mermaid';
import type { ReactNode } from 'react';
import type { Processor } from 'unified';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MessageMarkdown } from './MessageMarkdown';
import { OPEN_FENCE_STILL_MS } from './MermaidBlock';

vi.mock('mermaid', () => ({ default: { initialize: vi.fn(), render: vi.fn() } }));

// Every Markdown parse of the view, by the length of the text it read.
const parsed = vi.hoisted(() => ({ lengths: [] as number[] }));
vi.mock('./nestingBounds', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./nestingBounds')>();
  return {
    ...actual,
    remarkBoundDepth(this: Processor) {
      actual.remarkBoundDepth.call(this);
      const data = this.data() as { fromMarkdownExtensions?: unknown[] };
      data.fromMarkdownExtensions!.push({
        transforms: [(tree: Root) => void parsed.lengths.push(tree.position?.end.offset ?? 0)],
      });
    },
  };
});

const renderMock = vi.mocked(mermaid.render);

const CHART = 'flowchart LR\n  Ask[Question] --> Search{Search}\n  Search --> Answer[Answer]';

function paragraph(n: number): string {
  return `Paragraph ${n} says what happened in period ${n}, with a citation [${n}] and **bold** text.`;
}

/** Draws `answer` as a stream does: longer and longer prefixes, `step` characters apart. */
function stream(answer: string, step: number, draw: (text: string) => void): void {
  for (let end = step; end < answer.length; end += step) draw(answer.slice(0, end));
  draw(answer);
}

beforeEach(() => {
  parsed.lengths = [];
  renderMock.mockReset();
  renderMock.mockImplementation(async (id: string, chart: string) => ({
    svg: `<svg id="${id}"><text>${chart.length}</text></svg>`,
    diagramType: 'flowchart',
    bindFunctions: undefined,
  }));
});

afterEach(() => {
  vi.useRealTimers();
});

describe('a streamed answer', () => {
  it('parses each step once, from the first block that has not settled', () => {
    const blocks = Array.from({ length: 40 }, (_, i) => paragraph(i + 1));
    const answer = blocks.join('\n\n');
    const longest = Math.max(...blocks.map((b) => b.length));
    const step = 30;
    const view = render(<MessageMarkdown text="" />);
    const firstParagraph = () => view.container.querySelector('.message-content p');
    view.rerender(<MessageMarkdown text={answer.slice(0, step)} />);
    const first = firstParagraph();
    let steps = 1;
    parsed.lengths = [];
    stream(answer.slice(step), step, (rest) => {
      steps += 1;
      view.rerender(<MessageMarkdown text={answer.slice(0, step) + rest} />);
    });

    expect(parsed.lengths).toHaveLength(steps - 1);
    // The settled blocks are never read again: a step reads at most the block that grows,
    // the one before it (it settles once the next one starts) and the step itself.
    expect(Math.max(...parsed.lengths)).toBeLessThanOrEqual(2 * longest + 2 + step);
    expect(firstParagraph()).toBe(first);
    expect(view.container.querySelectorAll('.message-content p')).toHaveLength(40);
  });

  it('draws its diagram once: not while the fence is open, and not again as text follows', async () => {
    const answer = ['Intro line.', '', '```mermaid', CHART, '```', '', paragraph(1), '', paragraph(2)].join(
      '\n',
    );
    const view = render(<MessageMarkdown text="" />);
    stream(answer, 7, (text) => view.rerender(<MessageMarkdown text={text} />));
    await act(async () => undefined);

    expect(renderMock).toHaveBeenCalledTimes(1);
    expect(renderMock.mock.calls[0]![1]).toBe(CHART);
    expect(view.container.querySelector('.mermaid-diagram svg')).not.toBeNull();
  });

  it('shows the diagram at once, not drawn again, when the finished answer moves to another place', async () => {
    const answer = `Intro line.\n\n\`\`\`mermaid\n${CHART}\n\`\`\`\n\n${paragraph(1)}`;
    // The chat draws a streaming answer in its live frame and the finished one in the message.
    function Place({ live, children }: { live: boolean; children: ReactNode }) {
      return live ? <section>{children}</section> : <article>{children}</article>;
    }
    const view = render(
      <Place live>
        <MessageMarkdown text="" />
      </Place>,
    );
    stream(answer, 11, (text) =>
      view.rerender(
        <Place live>
          <MessageMarkdown text={text} />
        </Place>,
      ),
    );
    await act(async () => undefined);
    const streamedSvg = view.container.querySelector('section .mermaid-diagram')!.innerHTML;

    view.rerender(
      <Place live={false}>
        <MessageMarkdown text={answer} />
      </Place>,
    );

    expect(view.container.querySelector('article .mermaid-diagram')!.innerHTML).toBe(streamedSvg);
    await act(async () => undefined);
    expect(renderMock).toHaveBeenCalledTimes(1);
  });

  it('draws the same chart twice in one answer under distinct ids', async () => {
    const chart = `\`\`\`mermaid\n${CHART}\n\`\`\``;
    const view = render(<MessageMarkdown text={`${chart}\n\n${chart}`} />);
    await act(async () => undefined);
    const ids = Array.from(view.container.querySelectorAll('.mermaid-diagram svg'), (svg) => svg.id);
    expect(ids).toHaveLength(2);
    expect(new Set(ids).size).toBe(2);
  });

  it('draws a diagram whose fence never closed once the answer has been still', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const view = render(<MessageMarkdown text={'Intro\n\n```mermaid\nflowchart LR\n  A --> B'} />);
    act(() => vi.advanceTimersByTime(OPEN_FENCE_STILL_MS - 1));
    view.rerender(<MessageMarkdown text={'Intro\n\n```mermaid\nflowchart LR\n  A --> B\n  B --> C'} />);
    act(() => vi.advanceTimersByTime(OPEN_FENCE_STILL_MS - 1));
    expect(renderMock).not.toHaveBeenCalled();
    expect(view.container.querySelector('.mermaid-diagram--loading')).not.toBeNull();

    await act(async () => vi.advanceTimersByTime(1));
    expect(renderMock).toHaveBeenCalledTimes(1);
    expect(renderMock.mock.calls[0]![1]).toBe('flowchart LR\n  A --> B\n  B --> C');
  });
});
