// Text-level preparation of an answer before it is parsed as Markdown:
// front matter, wiki links and the trailing sources section.

export const CITATION_HREF_PREFIX = '#murtavine-citation:';
export const WIKI_HREF_PREFIX = '#murtavine-wiki:';

/** An entry of the answer's own "Sources" section. */
export interface AuthoredSource {
  index: number;
  title: string;
  target: string;
}

export interface PreparedAnswer {
  body: string;
  entries: AuthoredSource[];
}

export const FENCE = '```';
export const KEY_LINE = /^[A-Za-z_][A-Za-z0-9_.-]*\s*:/;
export const THEMATIC_BREAK = /^(?:-{3,}|\*{3,}|_{3,})$/;
const SOURCES_HEADING = /^#{1,6}\s+sources\s*:?$/i;
const SOURCES_LINE = /^sources\s*:\s*/i;
const ENTRY = /^\[(\d+)\]\s+(.*)$/;
const ENTRY_WITH_TARGET = /^(.*?)\s+[\u2014\u2013]\s+((?:https?:\/\/|mailto:|\[\[).*)$/;
const WIKI_SPAN = /\[\[([^\]]+)\]\]/g;

export function normalizeLineEnds(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

export function stripFrontMatter(text: string): string {
  const lines = normalizeLineEnds(text.replace(/^\uFEFF/, '')).split('\n');
  if (lines[0]?.trim() !== '---') return text;
  const close = lines.findIndex((line, i) => i > 0 && line.trim() === '---');
  if (close < 0) return text;
  const hasKey = lines.slice(1, close).some((line) => KEY_LINE.test(line.trim()));
  return hasKey ? lines.slice(close + 1).join('\n') : text;
}

/** Target and label of the inner text of "[[...]]"; null when the target is empty. */
export function parseWikiInner(inner: string): { target: string; label: string } | null {
  const bar = inner.indexOf('|');
  const target = (bar < 0 ? inner : inner.slice(0, bar)).trim();
  if (!target) return null;
  const label = bar < 0 ? '' : inner.slice(bar + 1).trim();
  return { target, label: label || target };
}

/** Encodes as a URI component; null for text that cannot be encoded (lone surrogates). */
export function encodeComponent(value: string): string | null {
  try {
    return encodeURIComponent(value);
  } catch {
    return null;
  }
}

export function decodeComponent(value: string): string | null {
  try {
    return decodeURIComponent(value);
  } catch {
    return null;
  }
}

export function wikiHref(target: string): string | null {
  const encoded = encodeComponent(target);
  return encoded === null ? null : WIKI_HREF_PREFIX + encoded;
}

/** A line outside code with its "[[...]]" spans turned into links. */
export function rewriteWikiSpans(line: string): string {
  return line.replace(WIKI_SPAN, (whole, inner: string) => {
    const wiki = parseWikiInner(inner);
    const href = wiki && wikiHref(wiki.target);
    if (!wiki || !href) return whole;
    return `[${wiki.label.replace(/[\\[\]]/g, '\\$&')}](${href})`;
  });
}

export function rewriteWikiLinks(text: string): string {
  let inFence = false;
  return normalizeLineEnds(text)
    .split('\n')
    .map((line) => {
      if (line.trim().startsWith(FENCE)) {
        inFence = !inFence;
        return line;
      }
      if (inFence) return line;
      return rewriteWikiSpans(line);
    })
    .join('\n');
}

function unwrapEmphasis(line: string): string {
  for (const wrap of ['**', '__']) {
    if (line.length >= 4 && line.startsWith(wrap) && line.endsWith(wrap)) return line.slice(2, -2);
  }
  return line;
}

export function parseEntry(line: string): AuthoredSource | null {
  const match = ENTRY.exec(line.trim());
  if (!match) return null;
  const index = Number(match[1]);
  if (!Number.isSafeInteger(index) || index <= 0) return null;
  const rest = match[2] ?? '';
  const split = ENTRY_WITH_TARGET.exec(rest);
  if (split && split[1]) return { index, title: split[1], target: split[2] ?? '' };
  return { index, title: rest, target: '' };
}

/** The language named after a fence's backticks, in lower case. */
export function fenceInfo(trimmed: string): string {
  return (trimmed.slice(3).split(/\s/)[0] ?? '').toLowerCase();
}

/**
 * Whether a line outside code opens the sources section: null if not, else what of the line
 * belongs to the section ("Sources: [1] ..." keeps its entry), or null for a heading.
 */
export function sourcesOpening(trimmed: string): { rest: string | null } | null {
  if (SOURCES_HEADING.test(trimmed)) return { rest: null };
  const unwrapped = unwrapEmphasis(trimmed);
  const head = SOURCES_LINE.exec(unwrapped);
  return head ? { rest: unwrapped.slice(head[0].length) } : null;
}

export function splitSourcesSection(text: string): PreparedAnswer {
  const lines = normalizeLineEnds(text).split('\n');
  let inFence = false;
  let start = -1;
  let sectionLines: string[] = [];
  for (let i = 0; i < lines.length && start < 0; i += 1) {
    const line = lines[i] ?? '';
    const trimmed = line.trim();
    if (trimmed.startsWith(FENCE)) {
      if (inFence) {
        inFence = false;
        continue;
      }
      inFence = true;
      if (fenceInfo(trimmed) === 'sources') {
        start = i;
        const end = lines.findIndex((l, j) => j > i && l.trim().startsWith(FENCE));
        sectionLines = lines.slice(i + 1, end < 0 ? lines.length : end);
      }
      continue;
    }
    if (inFence) continue;
    const opening = sourcesOpening(trimmed);
    if (opening) {
      start = i;
      const rest = lines.slice(i + 1);
      sectionLines = opening.rest === null ? rest : [opening.rest, ...rest];
    }
  }
  if (start < 0) return { body: lines.join('\n'), entries: [] };
  const bodyLines = lines.slice(0, start);
  if (bodyLines.length > 0 && THEMATIC_BREAK.test((bodyLines[bodyLines.length - 1] ?? '').trim())) {
    bodyLines.pop();
  }
  const entries = sectionLines.map(parseEntry).filter((e): e is AuthoredSource => e !== null);
  return { body: bodyLines.join('\n').trimEnd(), entries };
}

/** Front matter, wiki rewrite and sources split, in that order. */
export function prepareAnswer(text: string): PreparedAnswer {
  return splitSourcesSection(rewriteWikiLinks(stripFrontMatter(text)));
}

/** Comma-separated citation indexes: positive integers, first occurrence only, in order. */
export function parseCitationIndexes(list: string): number[] {
  const seen: number[] = [];
  for (const part of list.split(',')) {
    const trimmed = part.trim();
    if (!/^\d+$/.test(trimmed)) continue;
    const n = Number(trimmed);
    if (Number.isSafeInteger(n) && n > 0 && !seen.includes(n)) seen.push(n);
  }
  return seen;
}
