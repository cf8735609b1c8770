import { render, screen, waitFor } from '@testing-library/react';
import type { MutableRefObject } from 'react';
import { installFakeBridge } from '../../test/fakeBridge';
import { describe, expect, it, vi } from 'vitest';
import { DocumentPreview, emptyPrintHandles, printFromHandles, type PrintHandles } from './DocumentPreview';
import { assetKindOf } from './fileAssets';

const doc = (content: string, over: Partial<{ path: string; title: string }> = {}) => ({
  id: 'd',
  path: '~/raw/a.md',
  title: 'A',
  content,
  revision: 'r',
  ...over,
});
const asset = { path: '~/raw/x.bin', title: 'x.bin', objectUrl: 'blob:x', contentType: '' };

describe('DocumentPreview', () => {
  it('runs nothing from a hostile Markdown document', async () => {
    const alerts = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    const hostile = [
      '# Hostile',
      '<script>window.__ran = 1; alert(1)</script>',
      '<img src="x" onerror="window.__ran = 2">',
      '<iframe src="javascript:alert(3)"></iframe>',
      '[click](javascript:alert(4))',
      '<a href="javascript:alert(5)">raw link</a>',
      '<div onclick="alert(6)" style="position:fixed">div</div>',
    ].join('\n\n');
    const { container } = render(
      <DocumentPreview
        accessToken="t"
        kind="document"
        document={doc(hostile)}
        markdownClassName="file-browser-markdown"
      />,
    );
    await screen.findByRole('heading', { name: 'Hostile' });
    const wrapper = container.querySelector('.file-browser-markdown')!;
    expect(wrapper.querySelector('script, iframe')).toBeNull();
    for (const element of Array.from(wrapper.querySelectorAll('*'))) {
      for (const attribute of Array.from(element.attributes)) {
        expect(attribute.name.startsWith('on')).toBe(false);
        expect(attribute.value.toLowerCase()).not.toContain('javascript:');
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect((window as unknown as { __ran?: number }).__ran).toBeUndefined();
    expect(alerts).not.toHaveBeenCalled();
  });

  it('registers the Markdown wrapper as the print element and passes wiki links with the path', async () => {
    const handles: MutableRefObject<PrintHandles> = { current: emptyPrintHandles() };
    const onWiki = vi.fn();
    render(
      <DocumentPreview
        accessToken="t"
        kind="document"
        document={doc('See [[Plans]].', { path: 'workspace/notes.md' })}
        printHandles={handles}
        markdownClassName="file-browser-markdown"
        onOpenWikiTarget={onWiki}
      />,
    );
    await waitFor(() => expect(handles.current.markdown?.className).toBe('file-browser-markdown'));
    const link = await screen.findByText('Plans');
    link.click();
    expect(onWiki).toHaveBeenCalledWith('Plans', 'workspace/notes.md');
  });

  it.each([
    ['image', 'img'],
    ['pdf', 'iframe'],
  ] as const)('shows %s assets as %s and only as that', (kind, tag) => {
    const { container } = render(<DocumentPreview accessToken="t" kind={kind} asset={asset} />);
    expect(container.querySelectorAll('img, iframe, embed, object')).toHaveLength(1);
    expect(container.querySelector(tag)?.getAttribute('src')).toBe('blob:x');
  });

  it('offers other files only for download, never in a frame', () => {
    const { container } = render(<DocumentPreview accessToken="t" kind="other" asset={asset} />);
    expect(screen.getByText('Preview not available')).toBeInTheDocument();
    expect(screen.getByText('This file type cannot be previewed inline.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Download' })).toBeInTheDocument();
    expect(container.querySelector('img, iframe, embed, object')).toBeNull();
  });

  it.each(['image', 'document', 'folder'] as const)('renders nothing for %s without its input', (kind) => {
    const { container } = render(<DocumentPreview accessToken="t" kind={kind} />);
    expect(container).toBeEmptyDOMElement();
  });

  it.each([
    ['image/png', 'image'],
    ['application/pdf', 'pdf'],
    ['application/pdf; charset=binary', 'other'],
    ['text/csv', 'other'],
    ['', 'other'],
  ])('the content type %j is %s', (contentType, kind) => {
    expect(assetKindOf(contentType)).toBe(kind);
  });
});

describe('printFromHandles', () => {
  it('uses the registered HTML handler, the deck handler, or the Markdown element', async () => {
    const handles = emptyPrintHandles();
    handles.html = vi.fn();
    handles.deck = vi.fn();
    await printFromHandles(handles, doc('<html></html>', { path: 'b.html' }), 'B');
    expect(handles.html).toHaveBeenCalledTimes(1);
    await printFromHandles(handles, doc('---\ndeck: reveal\n---'), 'D');
    expect(handles.deck).toHaveBeenCalledTimes(1);
  });

  it('without handlers prints an HTML page whole and anything else from its Markdown element', async () => {
    const bridge = installFakeBridge({ murtavine_print_document: () => null });
    try {
      const handles = emptyPrintHandles();
      await printFromHandles(handles, doc('<!doctype html><html><body><p>page</p></body></html>'), 'Page');
      await printFromHandles(handles, doc('---\ndeck: reveal\n---'), 'Deck');
      handles.markdown = document.createElement('article');
      handles.markdown.textContent = 'rendered';
      await printFromHandles(handles, doc('# x'), 'Notes');
      const requests = bridge.calls.map((c) => c.args.request as { html: string; title: string });
      const [page, notes] = requests;
      // A deck with neither its view's handler nor a rendered element prints nothing.
      expect(requests.map((r) => r.title)).toEqual(['Page', 'Notes']);
      expect(page?.html).toContain('<main class="murtavine-print-page">\n<p>page</p></main>');
      expect(notes?.html).toContain('<main class="murtavine-print-page"><article>rendered</article></main>');
    } finally {
      bridge.uninstall();
    }
  });
});
