// Slide decks for the seed control: Markdown with front matter, slides split
// by "---" lines, and every tenth slide a layout class, a table and code.
const LAYOUTS = ['mv-cover', 'mv-two-cols', 'mv-stat', 'mv-quote', 'mv-agenda', 'mv-section', 'mv-center'];

function slide(n) {
  if (n === 1) return `<!-- .slide: class="mv-cover" -->\n# Slide 1\n\nOpening the deck`;
  if (n % 10 !== 0) return `## Slide ${n}\n\n- Point ${n}.1\n- Point ${n}.2`;
  const layout = LAYOUTS[(n / 10) % LAYOUTS.length];
  return [
    `<!-- .slide: class="${layout}" -->`,
    `## Slide ${n}`,
    '',
    '| Quarter | Revenue |',
    '| --- | --- |',
    `| Q${(n / 10) % 4 + 1} | ${n * 3} |`,
    '',
    '```js',
    `const slide = ${n};`,
    '```',
  ].join('\n');
}

/** A deck document: { path, title, slides, theme?, accent?, font?, extraFrontMatter? }. */
export function deckDocument({ path, title, slides = 3, theme, accent, font, extraFrontMatter = [] }) {
  const front = ['---', 'deck: reveal', `title: ${title ?? 'Deck'}`];
  if (theme) front.push(`theme: ${theme}`);
  if (accent) front.push(`accent: ${accent}`);
  if (font) front.push(`font: ${font}`);
  front.push(...extraFrontMatter, '---');
  const body = Array.from({ length: slides }, (_, i) => slide(i + 1)).join('\n\n---\n\n');
  return { path, title: title ?? 'Deck', content: `${front.join('\n')}\n${body}\n` };
}
