import { describe, expect, it } from 'vitest';
import {
  deckTokenStyle,
  isSafeCssColor,
  isSafeFontList,
  parseDeckFrontMatter,
  readFrontMatterValue,
  stripFrontMatter,
} from './frontMatter';

describe('readFrontMatterValue', () => {
  it.each([
    ['deck: reveal', 'deck', 'reveal'],
    ['  DECK  :   reveal  ', 'deck', 'reveal'],
    ["deck: 'reveal' # slides", 'deck', 'reveal'],
    ['accent: "#e4572e"', 'accent', '#e4572e'],
    ['accent: #e4572e # brand', 'accent', '#e4572e'],
    ['title: A #1 plan', 'title', 'A'],
    ['title: C#', 'title', 'C#'],
    ['font: " Inter "', 'font', 'Inter'],
    ['font: "Inter\'', 'font', '"Inter\''],
    ['title: "', 'title', '"'],
    ['title: ""', 'title', null],
    ['title:', 'title', null],
    ['title: # a hex colour, not a comment', 'title', '# a hex colour, not a comment'],
    ['accentFg: white', 'accent', null],
    ['subtitle: x', 'title', null],
    ['font.size: 3', 'font.size', '3'],
    ['fontXsize: 3', 'font.size', null],
  ])('%j for %s gives %j', (line, key, expected) => {
    expect(readFrontMatterValue(line, key)).toBe(expected);
  });
});

describe('isSafeCssColor', () => {
  it.each([
    ['#abc', true],
    ['#A1B2C3D4', true],
    [' #e4572e ', true],
    ['rgb(10, 20, 30)', true],
    ['RGBA(0 0 0 / 50%)', true],
    ['hsl(200 50% 40%)', true],
    ['oklch(0.7 0.1 200)', true],
    ['rebeccapurple', true],
    ['#ab', false],
    ['#abcdefabc', false],
    ['#ggg', false],
    ['', false],
    ['   ', false],
    ['red;', false],
    ['red} body{display:none', false],
    ['url(https://x.example/a.png)', false],
    ['rgb(url (x))', false],
    ['red</style><script>alert(1)</script>', false],
    ['rgb(0,0,0', false],
    ['rgb(0,0,0) red', false],
    ['var(--x)', false],
    ['color-mix(in srgb, red, blue)', false],
    ['a'.repeat(31), false],
    ['r\\65 d', false],
  ])('%j is %s', (value, expected) => {
    expect(isSafeCssColor(value)).toBe(expected);
  });
});

describe('isSafeFontList', () => {
  it.each([
    ['Inter', true],
    ['"IBM Plex Sans", Inter, sans-serif', true],
    ["'Noto Sans JP', Hiragino-Sans", true],
    ['Inter; color: red', false],
    ['Inter} body{', false],
    ['Inter</style><script>', false],
    ['url(https://x.example/f.woff2)', false],
    ['', false],
    ['  ', false],
  ])('%j is %s', (value, expected) => {
    expect(isSafeFontList(value)).toBe(expected);
  });
});

describe('parseDeckFrontMatter and deckTokenStyle', () => {
  const deck = (...lines: string[]) => ['---', 'deck: reveal', ...lines, '---', '# Slide'].join('\n');

  it.each([
    ['nothing set', deck(), { theme: null, accent: null, accentFg: null, font: null }, ''],
    [
      'every token, in order',
      deck('font: Inter', 'accent_fg: white', 'accent: #e4572e', 'theme: dark'),
      { theme: 'dark', accent: '#e4572e', accentFg: 'white', font: 'Inter' },
      '<style>.reveal{--mv-accent:#e4572e;--mv-accent-fg:white;--mv-font-sans:Inter,ui-sans-serif,-apple-system,sans-serif}</style>',
    ],
    [
      'the first accepted line wins; rejected lines do not count',
      deck(
        'theme: Dark',
        'theme: light',
        'theme: dark',
        'accent: red;}',
        'accent: url(x)',
        'accent: blue',
        'accent: green',
      ),
      { theme: 'light', accent: 'blue', accentFg: null, font: null },
      '<style>.reveal{--mv-accent:blue}</style>',
    ],
    [
      'accentFg spelled in camel case',
      deck('accentFg: "#fff"'),
      { theme: null, accent: null, accentFg: '#fff', font: null },
      '<style>.reveal{--mv-accent-fg:#fff}</style>',
    ],
    [
      'hostile font and colour values are dropped',
      deck('font: x;}</style><script>alert(1)</script>', 'accentFg: red</style><script>'),
      { theme: null, accent: null, accentFg: null, font: null },
      '',
    ],
    [
      'lines after the closing "---" are no front matter',
      '---\ndeck: reveal\n---\naccent: red\n',
      { theme: null, accent: null, accentFg: null, font: null },
      '',
    ],
    [
      'an unclosed front matter is read to the end',
      '---\r\ndeck: reveal\r\ntheme: dark',
      { theme: 'dark', accent: null, accentFg: null, font: null },
      '',
    ],
    ['no front matter', 'theme: dark\n', { theme: null, accent: null, accentFg: null, font: null }, ''],
  ])('%s', (_name, content, expected, style) => {
    const parsed = parseDeckFrontMatter(content);
    expect(parsed).toEqual(expected);
    expect(deckTokenStyle(parsed)).toBe(style);
  });
});

describe('stripFrontMatter', () => {
  it.each([
    ['a front matter with keys goes', '---\ndeck: reveal\n---\n# A\n\n---\n\n# B', '# A\n\n---\n\n# B'],
    ['CR LF and CR lines are joined with LF', '---\r\ndeck: reveal\r---\r\n# A\r\n# B', '# A\n# B'],
    ['after a byte-order mark', '\uFEFF---\ndeck: reveal\n---\n# A', '# A'],
    ['key-like: letter or "_", then letters, digits, "_", "." or "-"', '---\n_x.y-z : 1\n---\nA', 'A'],
    ['no key-like line: a leading slide separator stays', '---\n# Title\n---\n# B', '---\n# Title\n---\n# B'],
    ['a key beginning with a digit is not key-like', '---\n1a: x\n---\nA', '---\n1a: x\n---\nA'],
    ['no closing line: unchanged', '---\ndeck: reveal\n# A', '---\ndeck: reveal\n# A'],
    ['no opening line: unchanged', '# A\n---\ndeck: reveal\n---', '# A\n---\ndeck: reveal\n---'],
    ['nothing after the closing line', '---\ndeck: reveal\n---', ''],
  ])('%s', (_name, content, expected) => {
    expect(stripFrontMatter(content)).toBe(expected);
  });
});
