// A deck's front matter: the lines between a first "---" line and the next
// one. Only a few keys are read, and values reach the frame's CSS only once
// they pass the colour and font checks below.

export type DeckTheme = 'light' | 'dark';

export interface DeckFrontMatter {
  theme: DeckTheme | null;
  accent: string | null;
  accentFg: string | null;
  font: string | null;
}

export const FONT_FALLBACK = ',ui-sans-serif,-apple-system,sans-serif';

const LINE_BREAK = /\r\n|\r|\n/;

export function splitLines(content: string): string[] {
  return content.split(LINE_BREAK);
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The value a front-matter line gives a key, or null. */
export function readFrontMatterValue(line: string, key: string): string | null {
  const match = new RegExp(`^${escapeRegExp(key)} *:`, 'i').exec(line.trim());
  if (!match) return null;
  let value = line.trim().slice(match[0].length).trim();
  if (value === '') return null;
  const comment = value.indexOf(' #');
  if (comment >= 0) value = value.slice(0, comment);
  value = value.trim();
  if (value === '') return null;
  const first = value[0];
  if (value.length >= 2 && (first === '"' || first === "'") && value.endsWith(first)) {
    value = value.slice(1, -1).trim();
    if (value === '') return null;
  }
  return value;
}

/** The lines of the front matter: up to the closing "---", or to the end when there is none. */
function frontMatterLines(content: string): { lines: string[]; closed: boolean; end: number } | null {
  const lines = splitLines(content);
  if (lines[0]?.trim() !== '---') return null;
  for (let i = 1; i < lines.length; i += 1) {
    if ((lines[i] ?? '').trim() === '---') return { lines: lines.slice(1, i), closed: true, end: i };
  }
  return { lines: lines.slice(1), closed: false, end: lines.length };
}

const FORBIDDEN_IN_CSS = /[;{}\\<>]/;
const URL_CALL = /url\s*\(/i;
const HEX_COLOUR = /^#[0-9a-f]{3,8}$/i;
const COLOUR_FUNCTION = /^(?:rgba?|hsla?|oklch)\([^;{}\\<>]*\)$/i;
const COLOUR_WORD = /^[a-z]{1,30}$/i;

export function isSafeCssColor(value: string): boolean {
  const trimmed = value.trim();
  if (trimmed === '' || FORBIDDEN_IN_CSS.test(trimmed) || URL_CALL.test(trimmed)) return false;
  return HEX_COLOUR.test(trimmed) || COLOUR_FUNCTION.test(trimmed) || COLOUR_WORD.test(trimmed);
}

const FONT_LIST = /^[\p{L}\p{N} ,'"()-]+$/u;

export function isSafeFontList(value: string): boolean {
  const trimmed = value.trim();
  return trimmed !== '' && FONT_LIST.test(trimmed);
}

/** Per key the first line with an accepted value wins. */
export function parseDeckFrontMatter(content: string): DeckFrontMatter {
  const result: DeckFrontMatter = { theme: null, accent: null, accentFg: null, font: null };
  const block = frontMatterLines(content);
  if (!block) return result;
  for (const line of block.lines) {
    if (result.theme === null) {
      const theme = readFrontMatterValue(line, 'theme');
      if (theme === 'light' || theme === 'dark') result.theme = theme;
    }
    if (result.accent === null) {
      const accent = readFrontMatterValue(line, 'accent');
      if (accent !== null && isSafeCssColor(accent)) result.accent = accent.trim();
    }
    if (result.accentFg === null) {
      const accentFg = readFrontMatterValue(line, 'accentFg') ?? readFrontMatterValue(line, 'accent_fg');
      if (accentFg !== null && isSafeCssColor(accentFg)) result.accentFg = accentFg.trim();
    }
    if (result.font === null) {
      const font = readFrontMatterValue(line, 'font');
      if (font !== null && isSafeFontList(font)) result.font = font.trim();
    }
  }
  return result;
}

export function deckClassName(frontMatter: DeckFrontMatter): string {
  return frontMatter.theme === 'dark' ? 'reveal mv-theme-dark' : 'reveal';
}

/** The style element that re-brands the deck, or "" when the front matter sets nothing. */
export function deckTokenStyle(frontMatter: DeckFrontMatter): string {
  const declarations: string[] = [];
  if (frontMatter.accent !== null) declarations.push(`--mv-accent:${frontMatter.accent}`);
  if (frontMatter.accentFg !== null) declarations.push(`--mv-accent-fg:${frontMatter.accentFg}`);
  if (frontMatter.font !== null) declarations.push(`--mv-font-sans:${frontMatter.font}${FONT_FALLBACK}`);
  return declarations.length === 0 ? '' : `<style>.reveal{${declarations.join(';')}}</style>`;
}

const KEY_LIKE = /^[A-Za-z_][A-Za-z0-9_.-]* *:/;

/** The slides' Markdown: the front matter goes, so its "---" lines never split slides. */
export function stripFrontMatter(content: string): string {
  const block = frontMatterLines(content);
  if (!block || !block.closed) return content;
  if (!block.lines.some((line) => KEY_LIKE.test(line.trim()))) return content;
  return splitLines(content)
    .slice(block.end + 1)
    .join('\n');
}
