import { render, screen, waitFor } from '@testing-library/react';
import { page, userEvent } from 'vitest/browser';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChatSource } from './sources';
import { MessageMarkdown } from './MessageMarkdown';

const FLOWCHART =
  '```mermaid\nflowchart LR\n  Ask[Question] --> Search{Search}\n  Search --> Answer[Answer]\n```';

const ANSWER = [
  '## Quarterly summary',
  '',
  'Revenue grew in both regions [1], and the [[Quarterly plan|plan]] sets next steps [2, 3].',
  '',
  '| Region | Revenue | Change |',
  '|---|---:|---:|',
  '| North | 4.2 M | +6% |',
  '| South | 3.1 M | +4% |',
  '',
  '> Costs stayed flat,',
  '> while hiring continued.',
  '',
  FLOWCHART,
  '',
  '---',
  'Sources:',
  '[1] Annual report \u2014 https://example.com/report',
  '[2] Plan \u2014 [[Quarterly plan]]',
].join('\n');

const CITATIONS: ChatSource[] = [
  {
    id: 'a',
    kind: 'web_search_result',
    path: '',
    title: 'Report',
    content: '',
    citationIndex: 1,
    url: 'https://example.com/report',
  },
  {
    id: 'b',
    kind: 'murtavine_document',
    path: '/plans/q3.md',
    title: 'Q3 plan',
    content: '',
    citationIndex: 3,
  },
];

// Enough of the app's palette for the screenshots to show each theme.
const THEME_CSS = `
  :root { --app-bg: #ffffff; --app-text: #202720; }
  :root[data-theme='dark'] { --app-bg: #181817; --app-text: #f2f3ef; --app-surface: #20211f;
    --app-surface-muted: #20211f; --app-surface-hover: #30332d; --app-border: #30332d; --app-text-muted: #a8ada2; }
  body { margin: 0; background: var(--app-bg); color: var(--app-text); font: 14px system-ui, sans-serif; }
  .answer-frame { width: 720px; padding: 16px 20px; }
`;

function Answer({ text = ANSWER }: { text?: string }) {
  return (
    <div className="answer-frame">
      <style>{THEME_CSS}</style>
      <MessageMarkdown
        text={text}
        citations={CITATIONS}
        onCitationClick={() => undefined}
        onWikiLinkClick={() => undefined}
      />
    </div>
  );
}

function mermaidModulesLoaded(): string[] {
  return performance
    .getEntriesByType('resource')
    .map((entry) => entry.name)
    .filter((name) => /node_modules\/.*mermaid/i.test(new URL(name).pathname));
}

async function diagramSvg(container: ParentNode = document): Promise<SVGSVGElement> {
  await waitFor(() => expect(container.querySelector('.mermaid-diagram svg')).not.toBeNull(), {
    timeout: 15_000,
  });
  return container.querySelector<SVGSVGElement>('.mermaid-diagram svg')!;
}

function importantFillRules(svg: SVGSVGElement): CSSStyleRule[] {
  return Array.from(svg.querySelector('style')!.sheet!.cssRules).filter(
    (rule): rule is CSSStyleRule =>
      rule instanceof CSSStyleRule && rule.style.getPropertyPriority('fill') === 'important',
  );
}

afterEach(() => {
  document.documentElement.removeAttribute('data-theme');
});

describe('answers in Chromium with the real diagram library', () => {
  // First in the file: the page has not drawn a diagram yet.
  it('fetches nothing of the diagram library until the first diagram', async () => {
    const { rerender } = render(<Answer text={'Plain answer with a table\n\n| a |\n|---|\n| 1 |'} />);
    await screen.findByRole('table');
    expect(mermaidModulesLoaded()).toEqual([]);
    rerender(<Answer />);
    await diagramSvg();
    expect(mermaidModulesLoaded().length).toBeGreaterThan(0);
  });

  it('draws a flowchart in the light theme without dark rules', async () => {
    render(<Answer />);
    const svg = await diagramSvg();
    expect(svg.id).toMatch(/^murtavine-mermaid-[A-Za-z0-9_-]+-\d+$/);
    expect(importantFillRules(svg).filter((rule) => rule.selectorText.includes('.node rect'))).toEqual([]);
    expect(screen.getByRole('table')).toBeVisible();
    expect(document.querySelector('.message-content')!.textContent).not.toContain('Annual report');
    await page.screenshot({ path: `${__TEST_ARTIFACTS_DIR__}/answer-light.png` });
  });

  it('draws again in dark with rules scoped to the diagram id when the theme switches', async () => {
    render(<Answer />);
    const light = await diagramSvg();
    document.documentElement.setAttribute('data-theme', 'dark');
    await waitFor(
      () => {
        const id = document.querySelector('.mermaid-diagram svg')?.id;
        expect(id && id !== light.id).toBeTruthy();
      },
      { timeout: 15_000 },
    );
    const dark = document.querySelector<SVGSVGElement>('.mermaid-diagram svg')!;
    // The dark rules land in the diagram's own style sheet, scoped to its id, and reach its nodes.
    const nodeRule = importantFillRules(dark).find((rule) => rule.selectorText.includes('.node rect'))!;
    expect(
      nodeRule.selectorText.split(',').every((s) => s.trim().startsWith(`#${CSS.escape(dark.id)} `)),
    ).toBe(true);
    expect(dark.querySelectorAll(nodeRule.selectorText).length).toBeGreaterThan(0);
    expect(nodeRule.style.getPropertyValue('stroke')).toBe('rgb(68, 68, 78)');
    const node = dark.querySelector('.node rect, .node polygon')!;
    expect(getComputedStyle(node).stroke).toBe('rgb(68, 68, 78)');
    await page.screenshot({ path: `${__TEST_ARTIFACTS_DIR__}/answer-dark.png` });
  });

  it('shows the error block with the source for an invalid chart and keeps the rest', async () => {
    const chart = 'flowchart LR\n  A --> ((( broken';
    const { container } = render(<Answer text={`Before\n\n\`\`\`mermaid\n${chart}\n\`\`\`\n\nAfter`} />);
    const error = await screen.findByText(/^Unable to render Mermaid diagram: /, undefined, {
      timeout: 15_000,
    });
    expect(error.textContent!.length).toBeGreaterThan('Unable to render Mermaid diagram: '.length);
    expect(container.querySelector('.mermaid-diagram--error pre code')!.textContent).toBe(chart);
    expect(container.textContent).toContain('After');
    // The library's scratch element for the failed drawing does not linger in the page.
    expect(document.querySelector('[id^="dmurtavine-mermaid-"]')).toBeNull();
  });

  it('keeps positioned content of an answer inside the answer', async () => {
    const overlay =
      '<div style="position: fixed; top: 0; left: 0; width: 100vw; height: 100vh; background: red">Sign in again</div>';
    const { container } = render(<Answer text={`Intro line\n\n${overlay}\n\nOutro`} />);
    const panel = await screen.findByText('Sign in again');
    const answer = container.querySelector('.message-content')!.getBoundingClientRect();
    const box = panel.getBoundingClientRect();
    expect(getComputedStyle(panel).position).toBe('fixed');
    expect(box.top).toBeGreaterThanOrEqual(answer.top);
    expect(box.left).toBeGreaterThanOrEqual(answer.left);
    // Painting is clipped to the answer, so the page around it stays visible.
    const probe = document.elementFromPoint(answer.right + 40, answer.bottom + 40);
    expect(probe === null || !panel.contains(probe)).toBe(true);
  });

  it('gives two diagrams distinct ids', async () => {
    const { container } = render(<Answer text={`${FLOWCHART}\n\n${FLOWCHART}`} />);
    await waitFor(() => expect(container.querySelectorAll('.mermaid-diagram svg')).toHaveLength(2), {
      timeout: 15_000,
    });
    const ids = Array.from(container.querySelectorAll('.mermaid-diagram svg')).map((svg) => svg.id);
    expect(new Set(ids).size).toBe(2);
  });

  it('runs nothing from hostile answers, also when their links are clicked', async () => {
    const flag = vi.fn();
    Object.assign(window, { __answerXss: flag });
    const hostile = [
      '<img src="x" onerror="window.__answerXss()">',
      '<svg onload="window.__answerXss()"><circle r="4"/></svg>',
      '<details open ontoggle="window.__answerXss()"><summary>s</summary>d</details>',
      '<iframe srcdoc="<script>parent.__answerXss()</script>"></iframe>',
      '[plain](javascript:window.__answerXss())',
      '<a href="JaVaScRiPt:window.__answerXss()">html link</a>',
      '<a href="#" onclick="window.__answerXss()">onclick link</a>',
      '[[x|wiki]] and [1]',
      '```mermaid\nflowchart LR\n  A["<img src=x onerror=window.__answerXss()>"] --> B\n  click A call __answerXss()\n```',
    ].join('\n\n');
    const followed: string[] = [];
    // Record where a click would go instead of opening tabs from the test page.
    const stopNavigation = (event: MouseEvent) => {
      const link = (event.target as Element).closest('a');
      if (link) {
        followed.push(link.getAttribute('href') ?? '');
        event.preventDefault();
      }
    };
    document.addEventListener('click', stopNavigation, true);
    try {
      const { container } = render(<Answer text={hostile} />);
      await diagramSvg(container);
      for (const link of Array.from(container.querySelectorAll('a, .mermaid-diagram .node'))) {
        await userEvent.click(link);
      }
      await new Promise((resolve) => setTimeout(resolve, 200));
      expect(flag).not.toHaveBeenCalled();
      expect(followed.length).toBeGreaterThanOrEqual(3);
      expect(followed.filter((href) => /^\s*javascript:/i.test(href))).toEqual([]);
    } finally {
      document.removeEventListener('click', stopNavigation, true);
    }
  });
});
