import { describe, expect, it } from 'vitest';
import { advanceChunks, chunkList, type AnswerChunks } from './answerBlocks';
import {
  parseCitationIndexes,
  prepareAnswer,
  rewriteWikiLinks,
  splitSourcesSection,
  stripFrontMatter,
} from './answerText';
import { tokenizeText } from './answerTokens';

describe('front matter', () => {
  it.each([
    ['a key line between the markers', '---\ntitle: x\n---\nBody', 'Body'],
    ['a byte-order mark and CR line ends', '\uFEFF---\r\ntitle: x\r\n---\r\nBody', 'Body'],
    ['dotted and dashed keys with space before the colon', '---\n_a.b-c : 1\n---\nBody', 'Body'],
    ['no key line', '---\njust words\n---\nBody', '---\njust words\n---\nBody'],
    ['no closing line', '---\ntitle: x\nBody', '---\ntitle: x\nBody'],
    ['not on the first line', 'Intro\n---\ntitle: x\n---\n', 'Intro\n---\ntitle: x\n---\n'],
    ['a key starting with a digit', '---\n1st: x\n---\nBody', '---\n1st: x\n---\nBody'],
  ])('%s', (_name, text, expected) => {
    expect(stripFrontMatter(text)).toBe(expected);
  });
});

describe('wiki rewrite', () => {
  it.each([
    ['target and label', '[[Quarterly plan|the plan]]', '[the plan](#murtavine-wiki:Quarterly%20plan)'],
    ['target only', 'see [[Roadmap]]', 'see [Roadmap](#murtavine-wiki:Roadmap)'],
    ['empty label falls back to the target', '[[a/b? |  ]]', '[a/b?](#murtavine-wiki:a%2Fb%3F)'],
    ['empty target stays', '[[ |x]]', '[[ |x]]'],
    ['backslash and bracket in the label are escaped', '[[t|a\\b[c]]', '[a\\\\b\\[c](#murtavine-wiki:t)'],
    ['an inner "]" is not a wiki link', '[[t|a]b]]', '[[t|a]b]]'],
    ['inline code on a normal line is rewritten', '`[[Doc]]`', '`[Doc](#murtavine-wiki:Doc)`'],
    ['fenced lines are kept', '```\n[[Doc]]\n```\n[[Doc]]', '```\n[[Doc]]\n```\n[Doc](#murtavine-wiki:Doc)'],
    ['a lone surrogate leaves the text as written', '[[a\uD800]]', '[[a\uD800]]'],
  ])('%s', (_name, text, expected) => {
    expect(rewriteWikiLinks(text)).toBe(expected);
  });
});

describe('sources section', () => {
  const entry = (index: number, title: string, target = '') => ({ index, title, target });
  it.each([
    [
      '"Sources:" line with an em dash entry',
      'Body [1]\n\nSources:\n[1] Report \u2014 https://example.com/r',
      'Body [1]',
      [entry(1, 'Report', 'https://example.com/r')],
    ],
    [
      'a bold "Sources:" line and an en dash entry',
      'Body\n\n**Sources:**\n[2] Memo \u2013 mailto:a@b.c',
      'Body',
      [entry(2, 'Memo', 'mailto:a@b.c')],
    ],
    [
      'heading with a colon and the thematic break before it',
      'Body\n---\n## Sources:\n[1] A',
      'Body',
      [entry(1, 'A')],
    ],
    [
      'a sources fence cuts the text after its closing fence too',
      'Body\n```sources\n[1] Plan \u2014 [[Plan|p]]\n```\nAfter',
      'Body',
      [entry(1, 'Plan', '[[Plan|p]]')],
    ],
    [
      'a dash without an address target keeps the whole rest as title',
      'B\nSources:\n[1] A \u2014 b \u2014 http://x\n[2] C \u2014 ftp://y\n[0] zero\nnot an entry',
      'B',
      [entry(1, 'A \u2014 b', 'http://x'), entry(2, 'C \u2014 ftp://y')],
    ],
    [
      '"Sources" inside another fence is passed over',
      '```\nSources:\n```\nEnd',
      '```\nSources:\n```\nEnd',
      [],
    ],
    ['heading text must be the whole line', '# Sources of truth\nx', '# Sources of truth\nx', []],
    ['CR line ends', 'Body\r\nSources:\r\n[1] A', 'Body', [entry(1, 'A')]],
  ])('%s', (_name, text, body, entries) => {
    expect(splitSourcesSection(text)).toEqual({ body, entries });
  });

  it('reads entries after the wiki rewrite, as the steps run in order', () => {
    const outside = prepareAnswer('x\nSources:\n[1] Plan \u2014 [[Plan]]');
    expect(outside.entries).toEqual([entry(1, 'Plan \u2014 [Plan](#murtavine-wiki:Plan)')]);
    const fenced = prepareAnswer('x\n```sources\n[1] Plan \u2014 [[Plan]]\n```');
    expect(fenced.entries).toEqual([entry(1, 'Plan', '[[Plan]]')]);
  });
});

describe('citation and wiki tokens', () => {
  const show = (text: string, quoted = false) =>
    tokenizeText(text, quoted).map((n) =>
      n.type === 'link'
        ? `<${n.url}|${n.children.map((c) => (c.type === 'text' ? c.value : '')).join('')}>`
        : n.type === 'break'
          ? '<br>'
          : n.type === 'text'
            ? n.value
            : '?',
    );
  it.each([
    ['See [1] and [2, 3]', ['See ', '<#murtavine-citation:1|1>', ' and ', '<#murtavine-citation:2%2C3|2,3>']],
    ['[citation: 2]', ['<#murtavine-citation:2|2>']],
    ['[Citation:3,3 ,1]', ['<#murtavine-citation:3%2C1|3,1>']],
    ['[0]', ['[0]']],
    ['[1 2]', ['[1 2]']],
    ['[0] then [1]', ['[0] then [1]']],
    ['a [[Doc|d]] b', ['a ', '<#murtavine-wiki:Doc|d>', ' b']],
    ['[[ |x]] then [[Doc]]', ['[[ |x]] then [[Doc]]']],
    ['[[Doc]] [4]', ['<#murtavine-wiki:Doc|Doc>', ' ', '<#murtavine-citation:4|4>']],
  ])('%s', (text, expected) => {
    expect(show(text)).toEqual(expected);
  });

  it('makes line breaks hard inside block quotes only', () => {
    expect(show('a\nb [1]', true)).toEqual(['a', '<br>', 'b ', '<#murtavine-citation:1|1>']);
    expect(show('a\nb', false)).toEqual(['a\nb']);
  });

  it('parses index lists', () => {
    expect(parseCitationIndexes('2, 1,2,x,0, 3')).toEqual([2, 1, 3]);
    expect(parseCitationIndexes('')).toEqual([]);
  });
});

describe('incremental blocks of a growing answer', () => {
  it('settles blocks only behind a blank line and keeps them while the text grows', () => {
    const steps = ['# Title\nIntro', '# Title\nIntro\n\n- a\n- b', '# Title\nIntro\n\n- a\n- b\n\nDone [1]'];
    let chunks: AnswerChunks | null = null;
    const seen: string[][] = [];
    for (const body of steps) {
      chunks = advanceChunks(chunks, body);
      seen.push(chunkList(chunks).map((c) => c.text));
      expect(
        chunkList(chunks)
          .map((c) => c.text)
          .join(''),
      ).toBe(body);
    }
    expect(seen).toEqual([
      ['# Title\nIntro'],
      ['# Title\n', 'Intro\n\n', '- a\n- b'],
      ['# Title\n', 'Intro\n\n', '- a\n- b\n\n', 'Done [1]'],
    ]);
  });

  it('keeps the blocks before a change behind the tail', () => {
    const first = advanceChunks(null, 'One\n\nTwo\n\nThree\n\n---\nSo');
    expect(first.settled.map((c) => c.text)).toEqual(['One\n\n', 'Two\n\n', 'Three\n\n']);
    // The sources heading arrives: the rule goes and the body is trimmed.
    const cut = advanceChunks(first, 'One\n\nTwo\n\nThree');
    expect(chunkList(cut).map((c) => c.text)).toEqual(['One\n\n', 'Two\n\n', 'Three']);
    expect(cut.settled[0]).toBe(first.settled[0]);
  });

  it('starts again from the top when earlier text changed', () => {
    const first = advanceChunks(null, 'One\n\nTwo\n\nThree');
    const changed = advanceChunks(first, 'Uno\n\nTwo\n\nThree and more');
    expect(chunkList(changed).map((c) => c.text)).toEqual(['Uno\n\n', 'Two\n\n', 'Three and more']);
  });

  it('keeps a table head with the paragraph above until a blank line follows', () => {
    const c = advanceChunks(null, 'Hello\n| a |\n| - |');
    expect(chunkList(c).map((x) => x.text)).toEqual(['Hello\n| a |\n| - |']);
  });
});
