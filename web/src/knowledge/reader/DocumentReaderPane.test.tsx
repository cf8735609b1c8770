import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandFailure, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import {
  DocumentReaderPane,
  previewKindOf,
  shownReaderTitle,
  type DocumentReaderPaneProps,
} from './DocumentReaderPane';
import { FolderExplorer } from './FolderExplorer';

describe('previewKindOf', () => {
  it.each([
    ['folder', null, 'folder'],
    ['asset', 'image/png', 'image'],
    ['asset', 'application/pdf', 'pdf'],
    ['asset', 'application/pdf; charset=binary', 'other'],
    ['asset', null, 'other'],
    ['document', 'image/png', 'document'],
    [undefined, null, 'document'],
  ] as const)('%s %s -> %s', (view, type, kind) => {
    expect(previewKindOf(view, type)).toBe(kind);
  });
});

describe('shown title', () => {
  it.each([
    ['folder from its target', { view: 'folder', title: '', target: 'workspace/plans/' }, 'plans'],
    ['folder with nothing', { view: 'folder' }, 'Folder'],
    ['asset: path before target', { view: 'asset', path: 'a/b.png', target: 'x/y.png' }, 'b.png'],
    ['asset with nothing', { view: 'asset', title: '' }, 'File'],
    ['document title first', { document: { title: 'Doc' }, title: 'Asked', target: 't' }, 'Doc'],
    [
      'an empty document title',
      { document: { title: '' }, title: '', target: '../faq.md#top' },
      '../faq.md#top',
    ],
    ['document with nothing', {}, 'Source'],
  ] as const)('%s', (_name, input, expected) => {
    expect(shownReaderTitle(input)).toBe(expected);
  });
});

const markdownDoc = { id: 'd', path: 'docs/a.md', title: 'Guide', content: '# Hello', revision: 'r' };
const deckDoc = { ...markdownDoc, path: 'docs/deck.md', content: '---\ndeck: "reveal" # slides\n---\n# One' };

function pane(overrides: Partial<DocumentReaderPaneProps> = {}) {
  const props: DocumentReaderPaneProps = {
    accessToken: 'token',
    open: true,
    status: 'ready',
    document: markdownDoc,
    path: 'docs/a.md',
    target: 'workspace/acme/docs/a.md',
    onOpenDocument: vi.fn(),
    onOpenWikiTarget: vi.fn(),
    onResizeStart: vi.fn(),
    onWindowDrag: vi.fn(),
    ...overrides,
  };
  return { props, ...render(<DocumentReaderPane {...props} />) };
}

describe('DocumentReaderPane', () => {
  it('a ready document shows its title, what was asked beneath and the document actions', () => {
    pane();
    const region = screen.getByRole('region', { name: 'Document reader' });
    expect(within(region).getByText('Source')).toBeTruthy();
    expect(within(region).getByRole('heading', { name: 'Guide' })).toBeTruthy();
    expect(within(region).getByText('workspace/acme/docs/a.md')).toBeTruthy();
    for (const name of ['Fullscreen', 'Print page', 'Download file'])
      expect(within(region).getByRole('button', { name })).toBeTruthy();
    expect(within(region).queryByRole('group', { name: 'Slide deck controls' })).toBeNull();
  });

  it.each([
    ['loading folder', { status: 'loading', view: 'folder' }, 'Loading folder...', 'Folder explorer'],
    ['loading file', { status: 'loading', view: 'asset' }, 'Loading file...', 'File preview'],
    ['loading document', { status: 'loading', document: null }, 'Loading document...', 'Document reader'],
    [
      'error without text',
      { status: 'error', error: '', document: null },
      'Unable to open this document.',
      'Document reader',
    ],
    [
      'error',
      { status: 'error', error: 'not_found: gone', document: null },
      'not_found: gone',
      'Document reader',
    ],
  ] as const)('%s', (_name, overrides, text, name) => {
    pane(overrides);
    const region = screen.getByRole('region', { name });
    expect(within(region).getByText(text)).toBeTruthy();
    expect(within(region).queryByRole('button', { name: 'Print page' })).toBeNull();
  });

  it('a deck gets its controls host', () => {
    pane({ document: deckDoc, path: deckDoc.path });
    expect(screen.getByRole('group', { name: 'Slide deck controls' })).toBeTruthy();
  });

  it('full screen hides the separator, adds the drag strip and survives a new item', () => {
    const { props, rerender, container } = pane();
    expect(screen.getByRole('separator', { name: 'Resize document reader' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Fullscreen' }));
    expect(screen.queryByRole('separator', { name: 'Resize document reader' })).toBeNull();
    const strip = container.querySelector('.document-reader-drag-strip') as HTMLElement;
    fireEvent.pointerDown(strip);
    expect(props.onWindowDrag).toHaveBeenCalledTimes(1);

    rerender(
      <DocumentReaderPane {...props} document={{ ...markdownDoc, path: 'b.md', title: 'B' }} path="b.md" />,
    );
    expect(screen.getByRole('button', { name: 'Exit fullscreen' })).toBeTruthy();
    expect(container.querySelector('.document-reader-pane')?.classList.contains('is-fullscreen')).toBe(true);
  });

  it('a closed pane is hidden from assistive technology and lets pointers through', () => {
    const { container } = pane({ open: false, status: 'closed', document: null });
    const section = container.querySelector('.document-reader-pane') as HTMLElement;
    expect(section.getAttribute('aria-hidden')).toBe('true');
    expect(section.classList.contains('is-open')).toBe(false);
    expect(screen.queryByRole('region')).toBeNull();
  });

  it('a wiki link in the document names the document it came from', () => {
    const { props } = pane({ document: { ...markdownDoc, content: 'See [[../faq.md#top]]' } });
    const link = screen.getByText(/faq/);
    fireEvent.click(link);
    expect(props.onOpenWikiTarget).toHaveBeenCalledWith('../faq.md#top', 'docs/a.md');
  });
});

describe('FolderExplorer', () => {
  let bridge: FakeBridge;
  const tree: Record<string, unknown[]> = {
    docs: [
      { name: 'guide', path: 'docs/guide', type: 'directory' },
      { name: 'broken', path: 'docs/broken', type: 'folder' },
      { name: 'pic.png', path: 'docs/pic.png', type: 'file_asset', content_type: 'image/png' },
      { name: '', path: 'docs/intro.md', type: 'document' },
    ],
    'docs/guide': [],
    empty: [],
  };
  beforeEach(() => {
    bridge = installFakeBridge({
      murtavine_knowledge_tree: ({ path }) => {
        if (path === 'refused') throw new Error('Request failed with 403');
        const entries = tree[path as string];
        if (!entries)
          throw new CommandFailure({ code: 'not_found', message: 'Folder not found', status: 404 });
        return { entries };
      },
    });
  });
  afterEach(() => bridge.uninstall());
  const treeReads = (path: string) =>
    bridge.calls.filter((c) => c.command === 'murtavine_knowledge_tree' && c.args.path === path).length;

  it('documents open, assets do not, and a folder is read once however often it is toggled', async () => {
    const onOpen = vi.fn();
    render(<FolderExplorer accessToken="token" rootPath="docs" onOpen={onOpen} />);
    const region = await screen.findByRole('region', { name: 'Folder contents for docs' });
    fireEvent.click(await within(region).findByRole('button', { name: 'intro.md' }));
    expect(onOpen).toHaveBeenCalledWith('docs/intro.md');
    expect(within(region).queryByRole('button', { name: 'pic.png' })).toBeNull();
    expect(within(region).getByTitle('docs/pic.png')).toBeTruthy();

    const guide = within(region).getByRole('button', { name: 'guide' });
    fireEvent.click(guide);
    expect(await within(region).findByText('Empty')).toBeTruthy();
    fireEvent.click(guide);
    fireEvent.click(guide);
    expect(within(region).getByText('Empty')).toBeTruthy();
    expect(treeReads('docs/guide')).toBe(1);

    fireEvent.click(within(region).getByRole('button', { name: 'broken' }));
    expect(await within(region).findByText('Unavailable')).toBeTruthy();
    expect(treeReads('docs')).toBe(1);
  });

  // Only an error object's message is shown: the desktop's error record is plain data.
  it.each([
    ['empty', 'This folder is empty.'],
    ['missing', 'Unable to load this folder.'],
    ['refused', 'Request failed with 403'],
  ])('root %s', async (root, text) => {
    render(<FolderExplorer accessToken="token" rootPath={root} onOpen={vi.fn()} />);
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it('asks for a sign-in without a token and reads nothing', async () => {
    render(<FolderExplorer accessToken={null} rootPath="docs" onOpen={vi.fn()} />);
    expect(screen.getByText('Log in before browsing this folder.')).toBeTruthy();
    await waitFor(() => expect(bridge.calls).toEqual([]));
  });
});
