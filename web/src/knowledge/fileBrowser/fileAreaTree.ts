// The file areas' tree: one level per read, cached by the path exactly as it
// was asked for, and the rule that picks which loaded folders a knowledge
// event touches.
import { visibleName } from '../../platform';

export interface KnowledgeTreeEntry {
  name: string;
  path: string;
  type: string;
  size_bytes?: number | null;
  updated_at?: string | null;
  content_type?: string | null;
}

export interface TreeCacheEntry {
  entries: KnowledgeTreeEntry[];
  error: boolean;
  loaded: boolean;
  loading: boolean;
}

/** Insertion order is the cache's order, which breaks ties between equally near folders. */
export type TreeCache = ReadonlyMap<string, TreeCacheEntry>;

export interface TreeEventLike {
  path: string;
  parent_path?: string | null;
}

export interface FileArea {
  label: string;
  path: string;
}

export const fixedFileAreas: readonly FileArea[] = [
  { label: 'Workspace', path: 'workspace' },
  { label: 'Private', path: '~' },
  { label: 'Skills', path: 'skills' },
];

/** The name a row of the tree shows. */
export const folderLabel = (name: string) => (name === '' ? 'Untitled' : visibleName(name));

export const isFolderEntry = (entry: Pick<KnowledgeTreeEntry, 'type'>) =>
  entry.type === 'directory' || entry.type === 'folder';

export function trimSlashes(path: string): string {
  return path.trim().replace(/^\/+/, '').replace(/\/+$/, '');
}

export function parentPathOf(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? '' : path.slice(0, cut);
}

export function isSameOrInside(path: string, folder: string): boolean {
  return path === folder || path.startsWith(`${folder}/`);
}

const SECRET_PREFIX = 'folders/';

/** "folders/{code}/…" as the tree knows it, when {code}… lies in a loaded folder. */
export function secretFolderTreePath(path: string, loaded: readonly string[]): string | null {
  if (!path.startsWith(SECRET_PREFIX)) return null;
  const rest = path.slice(SECRET_PREFIX.length);
  return loaded.some((folder) => isSameOrInside(rest, folder)) ? rest : null;
}

export interface ReloadCandidate {
  path: string;
  parent: string;
}

export function eventReloadCandidates(event: TreeEventLike, loaded: readonly string[]): ReloadCandidate[] {
  const path = trimSlashes(event.path);
  const parent =
    event.parent_path === undefined || event.parent_path === null
      ? parentPathOf(path)
      : trimSlashes(event.parent_path);
  const candidates: ReloadCandidate[] = [{ path, parent }];
  const secret = secretFolderTreePath(path, loaded);
  if (secret !== null) {
    const secretParent = secretFolderTreePath(parent, loaded) ?? parentPathOf(secret);
    if (secret !== path || secretParent !== parent) candidates.push({ path: secret, parent: secretParent });
  }
  return candidates;
}

interface LoadedFolder {
  key: string;
  normalised: string;
}

/** The loaded folder that holds the target most closely; the first in cache order among equals. */
export function nearestLoadedAncestor(target: string, loaded: readonly LoadedFolder[]): LoadedFolder | null {
  let best: LoadedFolder | null = null;
  for (const folder of loaded) {
    if (folder.normalised === target || !isSameOrInside(target, folder.normalised)) continue;
    if (best === null || folder.normalised.length > best.normalised.length) best = folder;
  }
  return best;
}

/** The cache paths of the loaded folders that an event touches, each once. */
export function affectedLoadedFolders(cache: TreeCache, event: TreeEventLike): string[] {
  const loaded: LoadedFolder[] = [];
  for (const [key, entry] of cache) {
    if (entry.loaded) loaded.push({ key, normalised: trimSlashes(key) });
  }
  const chosen: string[] = [];
  const choose = (key: string) => {
    if (!chosen.includes(key)) chosen.push(key);
  };
  const candidates = eventReloadCandidates(
    event,
    loaded.map((folder) => folder.normalised),
  );
  for (const candidate of candidates) {
    const direct = loaded.filter(
      (folder) => folder.normalised === candidate.parent || folder.normalised === candidate.path,
    );
    if (direct.length > 0) {
      direct.forEach((folder) => choose(folder.key));
      continue;
    }
    const nearest = nearestLoadedAncestor(candidate.parent, loaded);
    if (nearest) choose(nearest.key);
  }
  return chosen;
}
