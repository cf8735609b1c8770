import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import mermaid from 'mermaid';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatSource } from './sources';
import { buildAnswer } from '../../../bench/pages/growthAnswer';
import { MessageMarkdown } from './MessageMarkdown';

vi.mock('mermaid', () => ({ default: { initialize: vi.fn(), render: vi.fn() } }));

const renderMock = vi.mocked(mermaid.render);
const initializeMock = vi.mocked(mermaid.initialize);

function source(citationIndex: number, title = `Source ${citationIndex}`): ChatSource {
  return {
    id: `s${citationIndex}`,
    kind: 'murtavine_document',
    path: `/docs/${title}`,
    title,
    content: '',
    citationIndex,
  };
}

function content(container: HTMLElement): HTMLElement {
  const root = container.querySelector<HTMLElement>('.message-content');
  if (!root) throw new Error('no message-content');
  return root;
}

beforeEach(() => {
  renderMock.mockReset();
  initializeMock.mockReset();
  renderMock.mockImplementation(async (id: string, chart: string) => ({
    svg: `<svg id="${id}"><text>${chart.length}</text></svg>`,
    diagramType: 'flowchart',
    bindFunctions: undefined,
  }));
});

afterEach(() => {
  document.documentElement.removeAttribute('data-theme');
});

describe('citations', () => {
  it('draws "See [1] and [2, 3]" as three buttons that hand over index and source', () => {
    const onCitationClick = vi.fn();
    const citations = [source(1), source(2), source(3)];
    render(
      <MessageMarkdown text="See [1] and [2, 3]." citations={citations} onCitationClick={onCitationClick} />,
    );
    const buttons = screen.getAllByRole('button');
    expect(buttons.map((b) => [b.className, b.textContent])).toEqual([
      ['citation-link', '1'],
      ['citation-link', '2'],
      ['citation-link', '3'],
    ]);
    fireEvent.click(buttons[2]!);
    expect(onCitationClick).toHaveBeenCalledWith(3, citations[2]);
  });

  it.each([
    ['a service source by its citation index before position', [source(9), source(2)], 2, 'button', 's2'],
    ['a service source by position when no index matches', [source(7), source(8)], 2, 'button', 's8'],
    ['the authored address without a service source', [], 1, 'link', 'https://example.com/r'],
    ['the authored wiki target without a service source', [], 3, 'button', 'wiki:Plan'],
    ['a static number with nothing to resolve', [], 5, 'static', ''],
  ] as const)('resolves through %s', (_name, citations, index, kind, expected) => {
    const onCitationClick = vi.fn();
    const onWikiLinkClick = vi.fn();
    const text = `Claim [${index}]\n\n\`\`\`sources\n[1] Report \u2014 https://example.com/r\n[3] Plan \u2014 [[Plan|the plan]]\n\`\`\``;
    const { container } = render(
      <MessageMarkdown
        text={text}
        citations={citations}
        onCitationClick={onCitationClick}
        onWikiLinkClick={onWikiLinkClick}
      />,
    );
    const link = content(container).querySelector<HTMLElement>('.citation-link')!;
    expect(link.textContent).toBe(String(index));
    expect(content(container).textContent).not.toContain('Report');
    if (kind === 'link') {
      expect(link).toHaveAttribute('href', expected);
      expect(link).toHaveAttribute('target', '_blank');
      expect(link.getAttribute('rel')).toContain('noreferrer');
    } else if (kind === 'static') {
      expect(link).toHaveClass('citation-link--static');
      expect(link.tagName).toBe('SPAN');
    } else {
      fireEvent.click(link);
      if (expected.startsWith('wiki:')) expect(onWikiLinkClick).toHaveBeenCalledWith(expected.slice(5));
      else expect(onCitationClick).toHaveBeenCalledWith(index, expect.objectContaining({ id: expected }));
    }
  });

  it('leaves "[0]", "[1 2]" and a later bracket in the same text as written', () => {
    const { container } = render(
      <MessageMarkdown
        text="Zero [0] then [1]. Pair [1 2] then [2]."
        citations={[source(1), source(2)]}
        onCitationClick={vi.fn()}
      />,
    );
    expect(content(container).textContent).toBe('Zero [0] then [1]. Pair [1 2] then [2].');
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('shows "[citation: 2]" as the button 2', () => {
    render(
      <MessageMarkdown
        text="As noted [citation: 2]."
        citations={[source(1), source(2)]}
        onCitationClick={vi.fn()}
      />,
    );
    expect(screen.getByRole('button', { name: '2' })).toHaveClass('citation-link');
  });

  it('cuts a "Sources:" section and its rule, and links the body citation to the authored address', () => {
    const { container } = render(
      <MessageMarkdown
        text={'Growth was 4% [1].\n\n---\nSources:\n[1] Report \u2014 https://example.com/report'}
      />,
    );
    const root = content(container);
    expect(root.textContent).toBe('Growth was 4% 1.');
    expect(root.querySelector('hr')).toBeNull();
    expect(screen.getByRole('link', { name: '1' })).toHaveAttribute('href', 'https://example.com/report');
  });
});

describe('wiki links', () => {
  it('draws a wiki button only when there is a handler', () => {
    const onWikiLinkClick = vi.fn();
    const { rerender } = render(
      <MessageMarkdown text="Read [[Quarterly plan|the plan]]." onWikiLinkClick={onWikiLinkClick} />,
    );
    const button = screen.getByRole('button', { name: 'the plan' });
    expect(button).toHaveClass('wiki-link');
    expect(button).toHaveAttribute('title', 'Quarterly plan');
    fireEvent.click(button);
    expect(onWikiLinkClick).toHaveBeenCalledWith('Quarterly plan');
    rerender(<MessageMarkdown text="Read [[Quarterly plan|the plan]]." />);
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.getByText(/the plan/).textContent).toBe('Read the plan.');
  });

  it('keeps "[[ |x]]" and fenced wiki text literal', () => {
    const { container } = render(
      <MessageMarkdown text={'Odd [[ |x]]\n\n```\n[[Doc]]\n```'} onWikiLinkClick={vi.fn()} />,
    );
    expect(content(container).querySelector('p')!.textContent).toBe('Odd [[ |x]]');
    expect(content(container).querySelector('pre code')!.textContent).toBe('[[Doc]]\n');
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('shows malformed encodings plainly: wiki text without a button, citation as nothing', () => {
    const { container } = render(
      <MessageMarkdown
        text="A [broken](#murtavine-wiki:%E0%A4%A) and [c](#murtavine-citation:%E0) end"
        citations={[source(1)]}
        onCitationClick={vi.fn()}
        onWikiLinkClick={vi.fn()}
      />,
    );
    expect(content(container).textContent).toBe('A broken and  end');
    expect(screen.queryByRole('button')).toBeNull();
  });
});

describe('links, quotes and HTML', () => {
  it.each([
    ['[x](javascript:alert(1))', '#'],
    ['[x](JAVASCRIPT:alert(1))', '#'],
    ['[x](/relative/page)', '#'],
    ['[x](#somewhere)', '#'],
    ['[x](mailto:a@example.com)', 'mailto:a@example.com'],
    ['<https://example.com/auto>', 'https://example.com/auto'],
  ])('%s opens %s in a new tab without referrer', (text, href) => {
    render(<MessageMarkdown text={text} />);
    const link = screen.getByRole('link');
    expect(link).toHaveAttribute('href', href);
    expect(link).toHaveAttribute('target', '_blank');
    expect(link).toHaveAttribute('rel', 'noopener noreferrer');
  });

  it('points footnote references and back-references at "#"', () => {
    const { container } = render(<MessageMarkdown text={'Fact[^1].\n\n[^1]: Detail.'} />);
    const hrefs = Array.from(content(container).querySelectorAll('a')).map((a) => a.getAttribute('href'));
    expect(hrefs.length).toBeGreaterThanOrEqual(2);
    expect(new Set(hrefs)).toEqual(new Set(['#']));
    expect(content(container).querySelector('[id]')!.id).toMatch(/^user-content-[^u]/);
  });

  it('makes line breaks hard in block quotes only', () => {
    const { container } = render(<MessageMarkdown text={'> first\n> second\n\nthird\nfourth'} />);
    expect(content(container).querySelectorAll('blockquote br')).toHaveLength(1);
    expect(content(container).querySelectorAll('p > br')).toHaveLength(1);
    expect(content(container).querySelector(':scope > p')!.textContent).toBe('third\nfourth');
  });

  it('drops front matter with a key line and keeps a block without one', () => {
    const { container, rerender } = render(<MessageMarkdown text={'---\ntitle: x\n---\nHello'} />);
    expect(content(container).textContent?.trim()).toBe('Hello');
    rerender(<MessageMarkdown text={'---\nplain\n---\nHello'} />);
    expect(content(container).querySelector('hr')).not.toBeNull();
    expect(content(container).textContent).toContain('plain');
  });

  it('sanitises raw HTML to the allowed schema', () => {
    const html = [
      '<span style="color: red" onclick="steal()">red</span>',
      '<script>window.pwned = 1; document.write("script text")</script>',
      '<img src="data:image/png;base64,AAAA" onerror="steal()" alt="pixel" width="10">',
      '<img src="https://images.example.com/a.png" alt="remote">',
      '<iframe src="https://evil.example.com">frame text</iframe>',
      '<form action="https://evil.example.com"><input type="password" name="p">form text</form>',
      '<object data="x.swf">object text</object>',
      '<svg onload="steal()"><text>svg text</text></svg>',
      '<div id="target" style="position:fixed" onmouseover="steal()">div text</div>',
      '<table align="center"><tr><td colspan="2" style="color:blue">cell</td></tr></table>',
    ].join('\n\n');
    const { container } = render(<MessageMarkdown text={html} />);
    const root = content(container);
    expect(root.textContent).not.toContain('script text');
    expect(root.querySelector('script, iframe, form, object, svg')).toBeNull();
    for (const unwrapped of ['frame text', 'form text', 'object text', 'svg text', 'div text']) {
      expect(root.textContent).toContain(unwrapped);
    }
    expect(root.querySelector('span')).toHaveStyle({ color: 'rgb(255, 0, 0)' });
    const [dataImage, remote] = Array.from(root.querySelectorAll('img'));
    expect(dataImage).not.toHaveAttribute('src');
    expect(dataImage).toHaveClass('message-image');
    expect(remote).toHaveAttribute('src', 'https://images.example.com/a.png');
    expect(remote).toHaveAttribute('referrerpolicy', 'no-referrer');
    const input = root.querySelector('input')!;
    expect([input.type, input.disabled, input.name]).toEqual(['checkbox', true, 'user-content-p']);
    expect(root.querySelector('div[id]')!.id).toBe('user-content-target');
    expect(root.querySelector('td')).toHaveAttribute('colspan', '2');
    expect(root.querySelector('.message-table-wrap > table')).toHaveAttribute('align', 'center');
    const attributes = Array.from(root.querySelectorAll('*')).flatMap((el) => el.getAttributeNames());
    expect(attributes.filter((name) => name.startsWith('on'))).toEqual([]);
  });
});

describe('drawing', () => {
  it('keeps the drawn answer when only the handlers change and calls the newest handler', () => {
    const first = vi.fn();
    const second = vi.fn();
    const citations = [source(1)];
    const { rerender } = render(
      <MessageMarkdown text="See [1]." citations={citations} onCitationClick={first} />,
    );
    const button = screen.getByRole('button', { name: '1' });
    rerender(<MessageMarkdown text="See [1]." citations={citations} onCitationClick={second} />);
    expect(screen.getByRole('button', { name: '1' })).toBe(button);
    fireEvent.click(button);
    expect(second).toHaveBeenCalledWith(1, citations[0]);
    expect(first).not.toHaveBeenCalled();
  });

  it('resolves again when the citations arrive after the text', () => {
    const { rerender } = render(<MessageMarkdown text="See [1]." onCitationClick={vi.fn()} />);
    expect(screen.getByText('1')).toHaveClass('citation-link--static');
    rerender(<MessageMarkdown text="See [1]." citations={[source(1)]} onCitationClick={vi.fn()} />);
    expect(screen.getByRole('button', { name: '1' })).toHaveClass('citation-link');
  });

  it('draws a streamed answer the same as the finished answer drawn at once', async () => {
    const answer = [
      '# Quarterly review',
      'Revenue rose [1] while costs fell [2, 3].',
      '',
      '## Details',
      '- first point with [[Plan|the plan]]',
      '- second point',
      '',
      '| Region | Share |',
      '|---|---|',
      '| North | 40% |',
      '| South | 60% |',
      '',
      '> quoted line',
      '> next quoted line',
      '',
      '```ts',
      'const x = [1];',
      '```',
      '',
      'See the [guide][g] and a note[^n].',
      '',
      '[g]: https://example.com/guide',
      '[^n]: The note.',
      '',
      'Sources:',
      '[1] Report \u2014 https://example.com/r',
    ].join('\n');
    const props = { citations: [source(2), source(3)], onCitationClick: vi.fn(), onWikiLinkClick: vi.fn() };
    const whole = render(<MessageMarkdown text={answer} {...props} />);
    const expected = content(whole.container).innerHTML;
    whole.unmount();

    const streamed = render(<MessageMarkdown text="" {...props} />);
    for (let end = 7; end < answer.length; end += 7) {
      streamed.rerender(<MessageMarkdown text={answer.slice(0, end)} {...props} />);
    }
    streamed.rerender(<MessageMarkdown text={answer} {...props} />);
    // Reference definitions and footnotes resolve once the answer stops growing.
    await waitFor(() => expect(content(streamed.container).innerHTML).toBe(expected));
    expect(expected).toContain('href="https://example.com/guide"');
  });
  it('draws a long streamed answer with a sources section the same as drawn at once', () => {
    const answer = buildAnswer(8_000);
    const whole = render(<MessageMarkdown text={answer} onWikiLinkClick={vi.fn()} />);
    const expected = content(whole.container).innerHTML;
    whole.unmount();
    const streamed = render(<MessageMarkdown text="" onWikiLinkClick={vi.fn()} />);
    for (let end = 157; end < answer.length; end += 157) {
      streamed.rerender(<MessageMarkdown text={answer.slice(0, end)} onWikiLinkClick={vi.fn()} />);
    }
    streamed.rerender(<MessageMarkdown text={answer} onWikiLinkClick={vi.fn()} />);
    // Blocks drawn one by one lack only the line breaks the one-piece drawing puts between them.
    const blocks = (html: string) => html.replace(/>\n</g, '><');
    expect(blocks(content(streamed.container).innerHTML)).toBe(blocks(expected));
    expect(expected).not.toContain('Source 1');
  }, 30_000);
});

describe('Mermaid blocks', () => {
  it('keeps a streamed diagram drawn when the text after it arrives', async () => {
    const start = 'Intro\n\n```mermaid\ngraph TD\nA-->B\n```';
    const { container, rerender } = render(<MessageMarkdown text="Intro" />);
    rerender(<MessageMarkdown text={start} />);
    await screen.findByRole('button', { name: 'Expand Mermaid diagram' });
    const svg = container.querySelector('.mermaid-diagram svg');
    rerender(<MessageMarkdown text={`${start}\n\nAfter the diagram`} />);
    rerender(<MessageMarkdown text={`${start}\n\nAfter the diagram, more.`} />);
    expect(container.querySelector('.mermaid-diagram svg')).toBe(svg);
    expect(renderMock).toHaveBeenCalledTimes(1);
  });

  it('draws a language-MMD block as a diagram with the strict base settings', async () => {
    const { container } = render(
      <MessageMarkdown text={'Before\n\n```MMD\ngraph TD\n  A-->B\n```\n\nAfter'} />,
    );
    expect(within(container).getByText('Rendering diagram…')).toHaveClass('mermaid-diagram--loading');
    await screen.findByRole('button', { name: 'Expand Mermaid diagram' });
    expect(renderMock).toHaveBeenCalledTimes(1);
    const [id, chart] = renderMock.mock.calls[0]!;
    expect(id).toMatch(/^murtavine-mermaid-[A-Za-z0-9_-]+-\d+$/);
    expect(chart).toBe('graph TD\n  A-->B');
    expect(initializeMock).toHaveBeenLastCalledWith(
      expect.objectContaining({ startOnLoad: false, securityLevel: 'strict', theme: 'base' }),
    );
    expect(initializeMock.mock.calls[0]![0]).not.toHaveProperty('themeCSS');
    expect(container.querySelector('.mermaid-diagram svg')!.id).toBe(id);
    expect(content(container).textContent).toContain('After');
  });

  it('draws again in the dark palette with rules scoped to the new id when the theme changes', async () => {
    render(<MessageMarkdown text={'```mermaid\ngraph TD\nA-->B\n```'} />);
    await screen.findByRole('button', { name: 'Expand Mermaid diagram' });
    act(() => document.documentElement.setAttribute('data-theme', 'dark'));
    await waitFor(() => expect(renderMock).toHaveBeenCalledTimes(2));
    const darkId = renderMock.mock.calls[1]![0];
    expect(darkId).not.toBe(renderMock.mock.calls[0]![0]);
    const settings = initializeMock.mock.calls[1]![0];
    expect(settings.themeVariables).toMatchObject({ background: '#1b1b1f', primaryTextColor: '#f4f4f5' });
    expect(settings.themeCSS).toContain(
      '.commit circle { fill: #26262d !important; stroke: #44444e !important; }',
    );
    expect(settings.themeCSS).toContain(
      "[id*='arrowhead'] path { fill: #9a9aa3 !important; stroke: #9a9aa3 !important; }",
    );
  });

  it('shows the library message and the chart when drawing fails', async () => {
    renderMock.mockRejectedValueOnce(new Error('Parse error on line 2'));
    const { container } = render(<MessageMarkdown text={'```mermaid\ngraph TD\nA-->\n```'} />);
    expect(
      await screen.findByText('Unable to render Mermaid diagram: Parse error on line 2'),
    ).toBeInTheDocument();
    expect(container.querySelector('.mermaid-diagram--error pre code')!.textContent).toBe('graph TD\nA-->');
  });

  it('uses the default message for a failure without one', async () => {
    renderMock.mockRejectedValueOnce({});
    render(<MessageMarkdown text={'```mermaid\nx\n```'} />);
    expect(
      await screen.findByText('Unable to render Mermaid diagram: Unable to render Mermaid diagram.'),
    ).toBeInTheDocument();
  });

  it('drops a result that arrives after the chart changed', async () => {
    let finishFirst: (value: { svg: string; diagramType: string }) => void = () => undefined;
    renderMock.mockImplementationOnce(() => new Promise((resolve) => (finishFirst = resolve)));
    const { container, rerender } = render(<MessageMarkdown text={'```mermaid\ngraph TD\nA\n```'} />);
    await waitFor(() => expect(renderMock).toHaveBeenCalledTimes(1));
    rerender(<MessageMarkdown text={'```mermaid\ngraph TD\nA-->B\n```'} />);
    finishFirst({ svg: '<svg id="stale"></svg>', diagramType: 'flowchart' });
    await waitFor(() => expect(renderMock).toHaveBeenCalledTimes(2));
    await screen.findByRole('button', { name: 'Expand Mermaid diagram' });
    expect(container.querySelector('#stale')).toBeNull();
    expect(renderMock.mock.calls[1]![1]).toBe('graph TD\nA-->B');
  });
});
