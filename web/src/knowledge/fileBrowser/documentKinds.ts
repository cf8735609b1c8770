// What kind of view a knowledge document gets, decided from its path, title
// and text alone, so the file browser and the reader pane always agree.

export interface KnowledgeDocument {
  id: string;
  path: string;
  title: string;
  content: string;
  revision: string;
  metadata?: unknown;
  createdAt?: string | null;
  updatedAt?: string | null;
}

/** The last non-empty "/"-separated segment, else the text itself. */
export function lastPathSegment(path: string): string {
  const segments = path.split('/').filter((segment) => segment !== '');
  return segments.at(-1) ?? path;
}

const HTML_NAME = /\.html?(?=\s|$)/;
const HTML_START = /^\s*(?:<!doctype\s+html|<html[\s>])/i;

/** Whether a text opens as a whole HTML page. */
export function startsAsHtmlPage(text: string): boolean {
  return HTML_START.test(text);
}

export function isHtmlDocument(document: Pick<KnowledgeDocument, 'path' | 'title' | 'content'>): boolean {
  const name = `${document.path ?? ''} ${document.title ?? ''}`.toLowerCase();
  return HTML_NAME.test(name) || startsAsHtmlPage(document.content ?? '');
}

const DECK_LINE = /^deck\s*:\s*(?:reveal|'reveal'|"reveal")\s*(?:#.*)?$/i;

/** The front matter (a first line "---" up to the next "---", or the end) names the reveal deck. */
export function hasRevealDeckMarker(content: string): boolean {
  const lines = content.split(/\r\n|\r|\n/);
  if (lines[0]?.trim() !== '---') return false;
  for (let i = 1; i < lines.length; i += 1) {
    const line = (lines[i] ?? '').trim();
    if (line === '---') return false;
    if (DECK_LINE.test(line)) return true;
  }
  return false;
}

export function isDeckDocument(document: Pick<KnowledgeDocument, 'path' | 'title' | 'content'>): boolean {
  return !isHtmlDocument(document) && hasRevealDeckMarker(document.content ?? '');
}
