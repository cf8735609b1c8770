import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../test/fakeBridge';
import { saveDocumentAs, saveFileName } from './saving';

const doc = (over: Partial<{ path: string; title: string; content: string }> = {}) => ({
  id: 'd1',
  path: '~/raw/notes.md',
  title: 'Notes',
  content: '# Notes',
  revision: 'r1',
  ...over,
});

describe('saveFileName', () => {
  it.each([
    ['the given name wins', 'Given', { title: 'T' }, 'md', 'Given.md'],
    ['the title', null, { title: 'Plan' }, 'md', 'Plan.md'],
    [
      'a title already ending in .html keeps one extension',
      null,
      { title: 'Board.html' },
      'html',
      'Board.html',
    ],
    ['only the last extension goes', null, { title: 'archive.tar.gz' }, 'md', 'archive.tar.md'],
    ['colon and slashes become "-"', null, { title: 'Q1: plan/draft\\v2' }, 'md', 'Q1- plan-draft-v2.md'],
    ['a run of forbidden characters is one "-"', null, { title: 'a<>|*?"b' }, 'md', 'a-b.md'],
    ['white space runs become one space', null, { title: '  a \t\n b  ' }, 'md', 'a b.md'],
    ['the path segment without a title', null, { title: '', path: 'workspace/plans/q3.md' }, 'md', 'q3.md'],
    ['nothing at all', null, { title: '', path: '' }, 'md', 'document.md'],
    ['nothing at all, HTML', '', { title: '', path: '' }, 'html', 'document.html'],
    ['a name that cleans to nothing', '   ', { title: '', path: '' }, 'md', 'document.md'],
    ['a dot-file name loses its "extension"', '.env', {}, 'md', 'document.md'],
    [
      'bidi and control characters become "-"',
      null,
      { title: 'invoice\u202Egnp\u0007.exe' },
      'md',
      'invoice-gnp-.md',
    ],
  ])('%s', (_name, name, over, extension, expected) => {
    expect(saveFileName(doc(over), name, extension)).toBe(expected);
  });

  it('keeps the first 120 UTF-16 units', () => {
    const name = saveFileName(doc({ title: `${'x'.repeat(130)}.md` }), null, 'md');
    expect(name).toBe(`${'x'.repeat(120)}.md`);
  });
});

describe('saveDocumentAs', () => {
  afterEach(() => vi.restoreAllMocks());

  it('on the desktop hands contents, extension and name to the save command', async () => {
    const bridge = installFakeBridge({ murtavine_save_text_file: () => true });
    try {
      await saveDocumentAs(doc({ title: 'Board', path: '~/raw/board.html', content: '<html></html>' }));
      expect(bridge.calls).toEqual([
        {
          command: 'murtavine_save_text_file',
          args: { request: { contents: '<html></html>', extension: 'html', filename: 'Board.html' } },
        },
      ]);
    } finally {
      bridge.uninstall();
    }
  });

  it('in a browser downloads the text as Markdown under the name', async () => {
    const created: Blob[] = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      created.push(blob as Blob);
      return 'blob:test';
    });
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
    const clicks: Array<{ download: string; href: string }> = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ download: this.download, href: this.href });
    });
    await saveDocumentAs(doc());
    expect(clicks).toEqual([{ download: 'Notes.md', href: 'blob:test' }]);
    expect(created[0]?.type).toBe('text/markdown');
    expect(await created[0]?.text()).toBe('# Notes');
    // Revoked one task later, once the download has taken the blob.
    await vi.waitFor(() => expect(revoke).toHaveBeenCalledWith('blob:test'));
    expect(document.querySelector('a[download]')).toBeNull();
  });
});
