import { describe, expect, it, vi } from 'vitest';
import {
  citationDocumentPath,
  detectPathKind,
  isOpenableKnowledgePath,
  isSafeLinkPath,
  isUuid,
  resolveWikiLink,
  workspacePathVariants,
} from './readerPaths';

describe('isOpenableKnowledgePath', () => {
  it.each([
    ['docs/a.md', true],
    ['~/raw/notes.md', true],
    ['my%2520notes.md', true], // encoded twice: two decodings settle it
    ['raw/notes.md', false],
    ['RAW/notes.md', false],
    ['users/x/y.md', false],
    ['.agents/run.md', false],
    ['Folders/a.md', false],
    ['/docs/a.md', false],
    ['docs/', false],
    ['docs//a.md', false],
    ['docs/./a.md', false],
    ['docs/../a.md', false],
    ['docs\\a.md', false],
    ['docs/a\0.md', false],
    ['', false],
    ['docs/%2E%2E/secret.md', false], // a dot segment once decoded
    ['docs%2F..%2Fx.md', false],
    ['%72aw/notes.md', false], // "raw" once decoded
    ['bad%zzescape.md', false],
    ['x%25252525.md', false], // still changes after the third decoding
  ])('%s -> %s', (path, expected) => {
    expect(isOpenableKnowledgePath(path)).toBe(expected);
  });
});

describe('isSafeLinkPath', () => {
  it.each([
    ['raw/notes.md', true], // links may name reserved areas
    ['docs/', false],
    ['docs/a.md', true],
    ['/docs/a.md', false],
    ['docs/../a.md', false],
    ['%2Fetc/passwd', false],
    ['a/%2E%2E/b.md', false],
    ['docs\\a.md', false],
    ['x%25252525.md', false],
  ])('%s -> %s', (path, expected) => {
    expect(isSafeLinkPath(path)).toBe(expected);
  });
});

describe('isUuid', () => {
  it.each([
    ['0b0fd2a4-6c64-4d0d-9a4c-1a0e8c7c3f11', true],
    ['0B0FD2A4-6C64-1D0D-BA4C-1A0E8C7C3F11', true],
    ['0b0fd2a4-6c64-6d0d-9a4c-1a0e8c7c3f11', false], // version 6
    ['0b0fd2a4-6c64-4d0d-ca4c-1a0e8c7c3f11', false], // variant c
    ['0b0fd2a46c644d0d9a4c1a0e8c7c3f11', false],
  ])('%s -> %s', (text, expected) => {
    expect(isUuid(text)).toBe(expected);
  });
});

describe('citationDocumentPath', () => {
  const doc = { id: 'c1', kind: 'murtavine_document' };
  it.each([
    ['absolutePath first', { ...doc, absolutePath: ' docs/a.md ', path: 'b.md' }, 'docs/a.md'],
    ['path when absolutePath is blank', { ...doc, absolutePath: '  ', path: 'b.md' }, 'b.md'],
    [
      'a reserved root falls to the next',
      { ...doc, absolutePath: 'raw/a.md', path: 'docs/a.md' },
      'docs/a.md',
    ],
    ['only a reserved root', { ...doc, path: 'raw/notes.md' }, null],
    ['only a URL', { ...doc, path: 'https://example.test/a' }, null],
    ['only a UUID', { ...doc, path: '0b0fd2a4-6c64-4d0d-9a4c-1a0e8c7c3f11' }, null],
    ['equal to the document id', { ...doc, path: 'doc-7', documentId: 'doc-7' }, null],
    ['equal to the source id', { ...doc, id: 'notes.md', path: 'notes.md' }, null],
    ['not a knowledge document', { id: 'w', kind: 'web', path: 'docs/a.md' }, null],
    ['home folder', { ...doc, path: '~/raw/notes.md' }, '~/raw/notes.md'],
  ])('%s', (_name, source, expected) => {
    expect(citationDocumentPath(source)).toBe(expected);
  });
});

describe('workspacePathVariants', () => {
  it.each([
    ['workspace/acme/docs/a.md', ['workspace/acme/docs/a.md', 'docs/a.md']],
    ['workspace/acme', ['workspace/acme']],
    ['workspace/acme/', ['workspace/acme/']],
    ['docs/a.md', ['docs/a.md']],
  ])('%s', (path, expected) => {
    expect(workspacePathVariants(path)).toEqual(expected);
  });
});

describe('resolveWikiLink', () => {
  const intro = 'docs/guide/intro.md';
  it.each([
    [
      'a relative link with a fragment',
      '../faq.md#top',
      intro,
      { path: 'docs/faq.md', target: '../faq.md#top', lookupPaths: ['docs/faq.md'] },
    ],
    [
      'a fragment alone re-reads the document',
      '#top',
      intro,
      { path: intro, target: '#top', lookupPaths: [intro] },
    ],
    ['a fragment alone in an answer', '#top', undefined, null],
    ['above the root', '../../../x.md', intro, null],
    [
      'the document folder first, then the link alone',
      'setup.md',
      intro,
      { path: 'docs/guide/setup.md', target: 'setup.md', lookupPaths: ['docs/guide/setup.md', 'setup.md'] },
    ],
    [
      'workspace variants of each candidate',
      'workspace/acme/docs/a.md',
      undefined,
      {
        path: 'workspace/acme/docs/a.md',
        target: 'workspace/acme/docs/a.md',
        lookupPaths: ['workspace/acme/docs/a.md', 'docs/a.md'],
      },
    ],
    [
      'a decoded target',
      'My%20Notes.md',
      undefined,
      { path: 'My Notes.md', target: 'My Notes.md', lookupPaths: ['My Notes.md'] },
    ],
    ['a scheme', 'mailto:a@example.test', intro, null],
    ['a UUID', '0b0fd2a4-6c64-4d0d-9a4c-1a0e8c7c3f11', intro, null],
    ['a leading slash', '/etc/passwd', intro, null],
    ['blank', '   ', intro, null],
  ])('%s', (_name, link, current, expected) => {
    expect(resolveWikiLink(link, current)).toEqual(expected);
  });
});

describe('detectPathKind', () => {
  const listing = (entries: Record<string, { path: string; type: string; content_type?: string }[]>) =>
    vi.fn(async (path: string) => {
      const found = entries[path];
      if (!found) throw new Error('not_found');
      return found;
    });

  it('a hint decides without any listing', async () => {
    const list = listing({});
    expect(await detectPathKind('a/b.png', { type: 'file_asset', contentType: 'image/png' }, list)).toBe(
      'image',
    );
    expect(await detectPathKind('a/b', { type: 'folder' }, list)).toBe('folder');
    expect(await detectPathKind('a/b', { type: 'document' }, list)).toBe('document');
    expect(list).not.toHaveBeenCalled();
  });

  it.each([
    ['a PDF in its parent', 'docs/r.pdf', 'pdf'],
    ['a folder in its parent', 'docs/guide', 'folder'],
    ['a PDF with parameters is another file', 'docs/r2.pdf', 'other'],
    ['an asset without a type', 'docs/blob', 'other'],
    ['an unknown type', 'docs/x.weird', 'document'],
    ['not in its parent', 'docs/missing.md', 'document'],
    ['a parent that fails', 'gone/a.md', 'document'],
    ['a top path that lists', 'docs', 'folder'],
    ['a top path that fails', 'nothing', 'document'],
  ])('%s', async (_name, path, expected) => {
    const list = listing({
      docs: [
        { path: 'docs/r.pdf', type: 'file_asset', content_type: 'application/pdf' },
        { path: 'docs/r2.pdf', type: 'file_asset', content_type: 'application/pdf; x=1' },
        { path: 'docs/blob', type: 'file_asset' },
        { path: 'docs/guide', type: 'directory' },
        { path: 'docs/x.weird', type: 'symlink' },
      ],
    });
    expect(await detectPathKind(path, null, list)).toBe(expected);
    expect(list).toHaveBeenCalledTimes(1);
  });

  it('a file asset hint without a content type falls back to the listing', async () => {
    const list = listing({ docs: [{ path: 'docs/p.png', type: 'file_asset', content_type: 'image/png' }] });
    expect(await detectPathKind('docs/p.png', { type: 'file_asset' }, list)).toBe('image');
    expect(list).toHaveBeenCalledWith('docs');
  });
});
