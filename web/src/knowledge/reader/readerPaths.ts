// Which texts from answers, cards and links may become a knowledge path, and
// how a link is resolved against the document it sits in. Everything here is
// outside input, so each check runs before any request is made.
import { lastPathSegment } from '../fileBrowser/documentKinds';
import type { ChatSourceLike, PathKind, PathHint } from './readerTypes';

export { lastPathSegment };

const URL_SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
const DECODING_PASSES = 3;

/** First segments a citation may not start with: other users' areas and internal stores. */
export const reservedCitationRoots: ReadonlySet<string> = new Set(['users', '.agents', 'raw', 'folders']);

export const hasUrlScheme = (text: string) => URL_SCHEME.test(text);
export const isUuid = (text: string) => UUID.test(text);

function decodeOnce(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

const hasBadSegment = (text: string) =>
  text.split('/').some((segment) => segment === '' || segment === '.' || segment === '..');

/**
 * Applies the rule to the text and to each decoding of it; a text that is
 * still encoded after the last pass is refused, so no encoding depth can
 * carry a segment past the rule.
 */
function passesDecoded(text: string, rule: (text: string) => boolean): boolean {
  let current = text;
  for (let pass = 0; pass < DECODING_PASSES; pass += 1) {
    if (!rule(current)) return false;
    const decoded = decodeOnce(current);
    if (decoded === null) return false;
    if (decoded === current) return true;
    current = decoded;
  }
  return false;
}

function citationRule(text: string): boolean {
  if (text === '' || text.startsWith('/') || text.endsWith('/')) return false;
  if (text.includes('\\') || text.includes('\0')) return false;
  if (hasBadSegment(text)) return false;
  const first = text.split('/')[0] ?? '';
  return !reservedCitationRoots.has(first.toLowerCase());
}

/** Paths from citations and file-change cards. */
export function isOpenableKnowledgePath(text: string): boolean {
  return passesDecoded(text, citationRule);
}

/** Paths from links: the looser rule, since a link may name any readable document. */
export function isSafeLinkPath(text: string): boolean {
  if (text === '' || text.startsWith('/') || text.includes('\\') || text.includes('\0')) return false;
  return passesDecoded(text, (current) => !hasBadSegment(current));
}

/** The path itself and, for "workspace/{name}/rest", also the rest. */
export function workspacePathVariants(path: string): string[] {
  const match = /^workspace\/[^/]+\/(.+)$/.exec(path);
  return match?.[1] ? [path, match[1]] : [path];
}

const unique = (values: readonly string[]) => [...new Set(values)];

/** The knowledge path a citation opens, or null when it names none that may be opened. */
export function citationDocumentPath(source: ChatSourceLike): string | null {
  if (source.kind !== 'murtavine_document') return null;
  const candidates = unique(
    [source.absolutePath, source.path].map((value) => (value ?? '').trim()).filter((value) => value !== ''),
  );
  for (const candidate of candidates) {
    if (hasUrlScheme(candidate) || isUuid(candidate)) continue;
    if (!isOpenableKnowledgePath(candidate)) continue;
    if (source.documentId !== undefined && source.documentId !== null && candidate === source.documentId)
      continue;
    if (candidate === source.id) continue;
    return candidate;
  }
  return null;
}

/** A relative link folded into a plain path; null when it leaves the root or is malformed. */
export function resolveRelativeLinkPath(text: string): string | null {
  if (text === '' || text.startsWith('/') || text.includes('\\') || text.includes('\0')) return null;
  const trimmed = text.replace(/\/+$/, '');
  if (trimmed === '') return null;
  const kept: string[] = [];
  for (const raw of trimmed.split('/')) {
    const segment = decodeOnce(raw) ?? raw;
    if (segment === '') return null;
    if (segment === '.') continue;
    if (segment === '..') {
      if (kept.length === 0) return null;
      kept.pop();
      continue;
    }
    kept.push(segment);
  }
  return kept.length === 0 ? null : kept.join('/');
}

export interface ResolvedWikiLink {
  path: string;
  target: string;
  lookupPaths: string[];
}

const folderOf = (path: string) => {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? '' : path.slice(0, cut);
};

export function resolveWikiLink(link: string, currentPath?: string | null): ResolvedWikiLink | null {
  const trimmed = link.trim();
  const hash = trimmed.indexOf('#');
  const linkPath = (hash < 0 ? trimmed : trimmed.slice(0, hash)).trim();
  const current = (currentPath ?? '').trim();
  const base = linkPath === '' && trimmed.startsWith('#') ? current : linkPath;
  if (base === '' || hasUrlScheme(base) || isUuid(base)) return null;

  const resolved: (string | null)[] = [];
  if (current !== '' && linkPath !== '' && !linkPath.startsWith('/') && !hasUrlScheme(linkPath)) {
    if (!isUuid(linkPath)) {
      const folder = folderOf(current);
      resolved.push(resolveRelativeLinkPath(folder === '' ? linkPath : `${folder}/${linkPath}`));
    }
  }
  resolved.push(resolveRelativeLinkPath(base));
  const candidates = unique(
    resolved.flatMap((candidate) => (candidate === null ? [] : workspacePathVariants(candidate))),
  ).filter(isSafeLinkPath);
  const first = candidates[0];
  if (first === undefined) return null;
  return { path: first, target: decodeOnce(trimmed) ?? trimmed, lookupPaths: candidates };
}

/** What a file asset shows as, by its content type alone. */
export function assetPathKind(contentType: string | null | undefined): PathKind {
  const type = contentType ?? '';
  if (type.startsWith('image/')) return 'image';
  return type === 'application/pdf' ? 'pdf' : 'other';
}

export interface TreeEntryLike {
  path: string;
  type: string;
  content_type?: string | null;
}

const isFolderType = (type: string | null | undefined) => type === 'directory' || type === 'folder';

/**
 * A hint decides; else the parent folder's listing names the entry; a path
 * without a parent is a folder when it can be listed.
 */
export async function detectPathKind(
  path: string,
  hint: PathHint | null | undefined,
  listTree: (path: string) => Promise<readonly TreeEntryLike[]>,
): Promise<PathKind> {
  if (hint?.type === 'document') return 'document';
  if (isFolderType(hint?.type)) return 'folder';
  if (hint?.type === 'file_asset' && hint.contentType) return assetPathKind(hint.contentType);

  if (path.indexOf('/', 1) > 0) {
    let entries: readonly TreeEntryLike[];
    try {
      entries = await listTree(folderOf(path));
    } catch {
      return 'document';
    }
    const entry = entries.find((candidate) => candidate.path === path);
    if (!entry) return 'document';
    if (isFolderType(entry.type)) return 'folder';
    if (entry.type === 'file_asset') return assetPathKind(entry.content_type);
    return 'document';
  }
  try {
    await listTree(path);
    return 'folder';
  } catch {
    return 'document';
  }
}
