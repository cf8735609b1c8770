import { describe, expect, it } from 'vitest';
import { hasRevealDeckMarker, isDeckDocument, isHtmlDocument, lastPathSegment } from './documentKinds';

const doc = (path: string, title: string, content = '') => ({ path, title, content });

describe('isHtmlDocument', () => {
  it.each([
    ['a title ending .html', doc('~/raw/x', 'Board.html', '# md'), true],
    ['a path ending .htm', doc('~/raw/x.htm', '', ''), true],
    ['.html followed by a blank in the title', doc('x', 'page.HTML copy', ''), true],
    ['.html inside a word', doc('x', 'page.html5', ''), false],
    ['.htmlx path', doc('notes.htmlx', '', ''), false],
    ['doctype content', doc('a.md', 'A', '  \n<!DOCTYPE   html><p>'), true],
    ['<html> content', doc('a.md', 'A', '<HTML>'), true],
    ['<html lang> content', doc('a.md', 'A', '<html lang="en">'), true],
    ['<htmlx> content', doc('a.md', 'A', '<htmlx>'), false],
    ['doctype without a blank', doc('a.md', 'A', '<!doctypehtml>'), false],
    ['markdown', doc('a.md', 'A', '# Title\n<html>'), false],
  ])('%s', (_name, document, expected) => {
    expect(isHtmlDocument(document)).toBe(expected);
  });
});

describe('isDeckDocument', () => {
  it.each([
    ['plain marker', '---\ndeck: reveal\n---\n# A', true],
    ['quoted with a comment, any case', '---\ntitle: x\nDECK :  "Reveal"  # slides\n---\n', true],
    ['single quotes', "---\ndeck:'reveal'\n---", true],
    ['marker after the closing line', '---\ntitle: x\n---\ndeck: reveal\n', false],
    ['no front matter', 'deck: reveal\n', false],
    ['unclosed front matter scanned to the end', '---\ntitle: x\ndeck: reveal', true],
    ['another value', '---\ndeck: revealjs\n---', false],
    ['mismatched quotes', '---\ndeck: "reveal\'\n---', false],
    ['CR line ends after a byte-order mark', '\uFEFF---\rdeck: reveal\r---\r# A', true],
    ['CR LF line ends', '---\r\ndeck: reveal\r\n---\r\n', true],
  ])('%s', (_name, content, expected) => {
    expect(hasRevealDeckMarker(content)).toBe(expected);
    expect(isDeckDocument(doc('d.md', 'D', content))).toBe(expected);
  });

  it('an HTML document is never a deck', () => {
    expect(isDeckDocument(doc('d.html', 'D', '---\ndeck: reveal\n---'))).toBe(false);
  });
});

describe('lastPathSegment', () => {
  it.each([
    ['workspace/plans/', 'plans'],
    ['~/raw/a.md', 'a.md'],
    ['top', 'top'],
    ['///', '///'],
    ['', ''],
  ])('%s gives %s', (path, expected) => {
    expect(lastPathSegment(path)).toBe(expected);
  });
});
