import { describe, expect, it } from 'vitest';
import { prepareAnswer } from './answerText';
import { advanceAnswer, answerView, type GrowingAnswer } from './answerWindows';
import { readLines, type GrowingLines } from './growingLines';
import { boundNesting } from './nestingBounds';

/** What the whole text prepares to, read at once by the whole-text passes. */
function prepared(text: string) {
  const { body, entries } = prepareAnswer(text);
  return { body: boundNesting(body), entries };
}

const texts = (text: string) => answerView(text, 1).windows.map((window) => window.text);

// The last line may still grow, so it never opens a window: the cases end in a line break.

describe('cutting an answer into windows', () => {
  // Window size 1: every place a window may end is a cut.
  it.each([
    ['paragraphs', 'A\n\nB\n\nC\n', ['A\n\n', 'B\n\n', 'C\n']],
    ['a paragraph over two lines', 'A\nB\n\nC\n', ['A\nB\n\n', 'C\n']],
    ['a loose list', '- a\n\n- b\n\nC\n', ['- a\n\n- b\n\n', 'C\n']],
    ['an ordered list', '1. a\n\n2) b\n\nC\n', ['1. a\n\n2) b\n\n', 'C\n']],
    ['a list item going on after a blank line', '- a\n\n  more\n\nC\n', ['- a\n\n  more\n\n', 'C\n']],
    ['a fence with blank lines', '```\ncode\n\nX\n```\n\nC\n', ['```\ncode\n\nX\n```\n\n', 'C\n']],
    [
      'a tilde fence with a shorter inner fence',
      '~~~~\na\n\n~~~\nb\n~~~~\n\nC\n',
      ['~~~~\na\n\n~~~\nb\n~~~~\n\n', 'C\n'],
    ],
    ['indented code', 'A\n\n    code\n\n    more\n\nC\n', ['A\n\n    code\n\n    more\n\n', 'C\n']],
    ['a table', 'A\n\n| a |\n|---|\n| 1 |\n\nC\n', ['A\n\n', '| a |\n|---|\n| 1 |\n\n', 'C\n']],
    ['two quotes', '> a\n\n> b\n', ['> a\n\n', '> b\n']],
    [
      'an HTML element around blocks',
      '<div>\n\ninside\n\n</div>\n\nC\n',
      ['<div>\n\ninside\n\n</div>\n\n', 'C\n'],
    ],
    ['an HTML comment over a blank line', '<!-- a\n\nb -->\n\nC\n', ['<!-- a\n\nb -->\n\n', 'C\n']],
    ['a tag inside a code span', 'Use `<div>` here\n\nC\n', ['Use `<div>` here\n\n', 'C\n']],
    ['a void tag', 'A<br>\n\nC\n', ['A<br>\n\n', 'C\n']],
    [
      'a reference definition',
      'See [g]\n\nB\n\n[g]: https://x.test\n',
      ['See [g]\n\nB\n\n[g]: https://x.test\n'],
    ],
    ['a footnote', 'A[^n]\n\nB\n\n[^n]: Note.\n', ['A[^n]\n\nB\n\n[^n]: Note.\n']],
    ['a rule before the sources in a window of its own', 'A\n\n---\nSources:\n[1] R\n', ['A']],
    ['the growing last line', 'A\n\nB\n\nC', ['A\n\n', 'B\n\nC']],
  ])('%s', (_name, text, windows) => {
    expect(texts(text)).toEqual(windows);
    expect(windows.join('')).toBe(prepared(text).body);
  });

  it('starts each window where the ones before it end', () => {
    const { windows } = answerView('A\n\nB\n\nC\n', 1);
    expect(windows.map((window) => window.start)).toEqual([0, 3, 6]);
  });

  it('keeps an answer under the window size whole', () => {
    const text = '# T\n\nA\n\n- b\n\nC';
    expect(answerView(text).windows).toEqual([{ start: 0, text }]);
  });
});

// Pieces of answers, chosen for the passes that carry state from line to line.
const PIECES = [
  '# Heading',
  '## Section with [[Plan|the plan]] and [1]',
  'Text with **bold**, [[Wiki]], `code [[x]]` and [2, 3].',
  '',
  '',
  '- item one',
  '- item two',
  '1. first',
  '   continued',
  '    indented code',
  '> quoted',
  '> > nested',
  '```ts',
  'const x = [[1]];',
  '```',
  '~~~',
  '| a | b |',
  '|---|---|',
  '| 1 | 2 |',
  '---',
  '***',
  'Sources:',
  '## Sources',
  '**Sources:** [1] Report \u2014 https://example.com/r',
  '[1] Report \u2014 https://example.com/r',
  '[2] Plan \u2014 [[Quarterly plan]]',
  '```sources',
  '<div>',
  '</div>',
  '<!-- note',
  'note ends -->',
  '[g]: https://example.com/guide',
  'See [the guide][g].',
  'title: front',
  '\uFEFF---',
  '>'.repeat(40) + ' deep',
  '['.repeat(40) + 'brackets',
  '*'.repeat(40),
  'A paragraph long enough to make windows close now and then, without any markup at all.',
];

/** A small deterministic generator, so a failing text can be rebuilt. */
function random(seed: number) {
  let state = seed;
  return (n: number) => {
    state = (state * 1_103_515_245 + 12_345) % 2_147_483_648;
    return state % n;
  };
}

function randomText(seed: number): string {
  const next = random(seed);
  const count = 5 + next(60);
  const lines = Array.from({ length: count }, () => PIECES[next(PIECES.length)]!);
  if (next(4) === 0) lines.unshift('---', 'title: x', '---');
  const ends = ['\n', '\n', '\r\n', '\r'];
  return lines.map((line, i) => (i === 0 ? line : ends[next(ends.length)]! + line)).join('');
}

describe('a growing answer prepared line by line', () => {
  it('joins to what the whole-text passes make of every step, and cuts as a one-off read does', () => {
    for (let seed = 1; seed <= 300; seed += 1) {
      const text = randomText(seed);
      const next = random(seed * 7);
      let growing: GrowingAnswer | null = null;
      for (let end = 0; end < text.length; end += 1 + next(40)) {
        const step = text.slice(0, end);
        growing = advanceAnswer(growing, step, 40);
        const expected = prepared(step);
        const context = `seed ${seed}, ${JSON.stringify(step)}`;
        expect(growing.view.windows.map((w) => w.text).join(''), context).toBe(expected.body);
        expect(growing.view.entries, context).toEqual(expected.entries);
      }
      growing = advanceAnswer(growing, text, 40);
      expect(growing.view, `seed ${seed}`).toEqual(answerView(text, 40));
      expect(growing.view.windows.map((w) => w.text).join('')).toBe(prepared(text).body);
    }
  });

  it('reads again from the start when the text changes behind its end', () => {
    const first = advanceAnswer(null, 'A\n\nB [1]\n\nC\n\nD\n', 1);
    const edited = advanceAnswer(first, 'A\n\nX [1]\n\nC\n\nD\n---\nSources:\n[1] R', 1);
    expect(edited.view.windows.map((w) => w.text)).toEqual(['A\n\n', 'X [1]\n\n', 'C\n\n', 'D']);
    expect(edited.view.entries).toEqual([{ index: 1, title: 'R', target: '' }]);
  });

  it('keeps the closed windows of the step before', () => {
    const first = advanceAnswer(null, 'A\n\nB\n\nC\n', 1);
    const second = advanceAnswer(first, 'A\n\nB\n\nC\n\nD\n', 1);
    expect(second.view.windows[0]).toBe(first.view.windows[0]);
    expect(second.view.windows[1]).toBe(first.view.windows[1]);
  });
});

describe('reading lines as the text grows', () => {
  it.each([
    ['a line ending', ['a', 'a\nb'], [['a'], ['b']]],
    ['a carriage return that becomes CRLF', ['a\r', 'a\r\nb'], [['a', ''], ['b']]],
    ['a lone carriage return', ['a\r', 'a\rb'], [['a', ''], ['b']]],
    ['a text of one carriage return', ['\r', '\r\n'], [['', ''], ['']]],
  ])('%s', (_name, steps, tails) => {
    let reader: GrowingLines | null = null;
    const complete: string[] = [];
    steps.forEach((text, i) => {
      const step = readLines(reader, text);
      reader = step.reader;
      complete.push(...step.complete);
      expect(step.tail).toEqual(tails[i]);
    });
    const whole = steps[steps.length - 1]!.replace(/\r\n?/g, '\n').split('\n');
    expect([...complete, ...readLines(reader, steps[steps.length - 1]!).tail]).toEqual(whole);
  });
});
