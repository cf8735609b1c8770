// A small lazy tree of one folder, shown when a folder opens in the reader.
// Each folder is read once while the explorer lives; the file areas are where
// a folder is read again.
import { ChevronDown, ChevronRight, File, FileText, Folder, Image } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type KeyboardEvent,
} from 'react';
import { listKnowledgeTree } from '../commands';
import { isFolderEntry, type KnowledgeTreeEntry } from '../fileBrowser/fileAreaTree';
import { lastPathSegment } from '../fileBrowser/documentKinds';

export const FOLDER_EXPLORER_TEXT = {
  login: 'Log in before browsing this folder.',
  loadingRoot: 'Loading folder...',
  empty: 'This folder is empty.',
  failed: 'Unable to load this folder.',
  loading: 'Loading',
  unavailable: 'Unavailable',
  emptyFolder: 'Empty',
} as const;

interface CacheEntry {
  entries: KnowledgeTreeEntry[];
  error: string;
  loaded: boolean;
  loading: boolean;
}

type Cache = ReadonlyMap<string, CacheEntry>;

export interface FolderExplorerProps {
  accessToken: string | null;
  rootPath: string;
  onOpen: (path: string) => void;
}

// Only an error object's message is shown: the desktop's error record is plain data.
const failureText = (failure: unknown) =>
  failure instanceof Error && failure.message !== '' ? failure.message : FOLDER_EXPLORER_TEXT.failed;

/** The paths of the rows shown, top to bottom: a folder's entries follow it while it is open. */
function shownPaths(entries: KnowledgeTreeEntry[], cache: Cache, expanded: ReadonlySet<string>): string[] {
  const paths: string[] = [];
  const walk = (list: KnowledgeTreeEntry[]) => {
    for (const entry of list) {
      paths.push(entry.path);
      if (isFolderEntry(entry) && expanded.has(entry.path)) walk(cache.get(entry.path)?.entries ?? []);
    }
  };
  walk(entries);
  return paths;
}

const TREE_ITEM = '[role="treeitem"]';
const itemOf = (node: EventTarget | null) =>
  node instanceof Element ? node.closest<HTMLElement>(TREE_ITEM) : null;

/** The usual tree keys: up and down move, right opens or steps in, left closes or steps out, Enter opens. */
function treeKey(
  event: KeyboardEvent<HTMLUListElement>,
  onToggle: (path: string) => void,
  onOpen: (path: string) => void,
) {
  const item = itemOf(event.target);
  if (!item || event.altKey || event.ctrlKey || event.metaKey) return;
  const items = Array.from(event.currentTarget.querySelectorAll<HTMLElement>(TREE_ITEM));
  const index = items.indexOf(item);
  const path = item.dataset.path ?? '';
  const expanded = item.getAttribute('aria-expanded');
  let next: HTMLElement | null | undefined = null;
  switch (event.key) {
    case 'ArrowDown':
      next = items[index + 1];
      break;
    case 'ArrowUp':
      next = items[index - 1];
      break;
    case 'Home':
      next = items[0];
      break;
    case 'End':
      next = items[items.length - 1];
      break;
    case 'ArrowRight':
      if (expanded === 'false') onToggle(path);
      else if (expanded === 'true') next = item.querySelector<HTMLElement>(TREE_ITEM);
      break;
    case 'ArrowLeft':
      if (expanded === 'true') onToggle(path);
      else next = itemOf(item.parentElement);
      break;
    case 'Enter':
      if (expanded !== null) onToggle(path);
      else if (item.dataset.opens === 'true') onOpen(path);
      break;
    default:
      return;
  }
  event.preventDefault();
  next?.focus();
}

export function FolderExplorer({ accessToken, rootPath, onOpen }: FolderExplorerProps) {
  const [cache, setCache] = useState<Cache>(() => new Map());
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set([rootPath]));
  // The one row that Tab reaches; the arrow keys move it.
  const [currentPath, setCurrentPath] = useState<string | null>(null);
  const cacheRef = useRef<Cache>(cache);
  // A load of an old root or token lands in a cache that no longer exists.
  const generation = useRef(0);

  const write = useCallback((path: string, entry: CacheEntry) => {
    const next = new Map(cacheRef.current);
    next.set(path, entry);
    cacheRef.current = next;
    setCache(next);
  }, []);

  const load = useCallback(
    (path: string, force = false) => {
      if (!accessToken) return;
      const known = cacheRef.current.get(path);
      if (known?.loading || (known?.loaded && !force)) return;
      const mine = generation.current;
      write(path, { entries: known?.entries ?? [], error: '', loaded: false, loading: true });
      listKnowledgeTree(accessToken, path).then(
        (entries) => {
          if (generation.current === mine) write(path, { entries, error: '', loaded: true, loading: false });
        },
        (failure: unknown) => {
          if (generation.current === mine)
            write(path, { entries: [], error: failureText(failure), loaded: true, loading: false });
        },
      );
    },
    [accessToken, write],
  );

  const loadedFor = useRef<{ root: string; token: string | null } | null>(null);
  useEffect(() => {
    // A re-run for the same root and token (a remount check) keeps the cache.
    if (loadedFor.current?.root === rootPath && loadedFor.current.token === accessToken) return;
    loadedFor.current = { root: rootPath, token: accessToken };
    generation.current += 1;
    cacheRef.current = new Map();
    setCache(cacheRef.current);
    setExpanded(new Set([rootPath]));
    load(rootPath);
  }, [rootPath, accessToken, load]);

  const toggle = useCallback(
    (path: string) => {
      setExpanded((current) => {
        const next = new Set(current);
        if (next.has(path)) next.delete(path);
        else next.add(path);
        return next;
      });
      if (!expanded.has(path)) load(path);
    },
    [expanded, load],
  );

  if (!accessToken) return <p className="folder-explorer-message">{FOLDER_EXPLORER_TEXT.login}</p>;

  const root = cache.get(rootPath);
  let body;
  if (!root || root.loading) {
    body = <p className="folder-explorer-message">{FOLDER_EXPLORER_TEXT.loadingRoot}</p>;
  } else if (root.error !== '') {
    body = (
      <p className="folder-explorer-message" role="alert">
        {root.error}
      </p>
    );
  } else if (root.entries.length === 0) {
    body = <p className="folder-explorer-message">{FOLDER_EXPLORER_TEXT.empty}</p>;
  } else {
    const shown = shownPaths(root.entries, cache, expanded);
    const tabStop = currentPath !== null && shown.includes(currentPath) ? currentPath : shown[0];
    body = (
      <ul
        className="folder-explorer-list"
        role="tree"
        aria-label={rootPath}
        onKeyDown={(event) => treeKey(event, toggle, onOpen)}
        onFocus={(event: FocusEvent<HTMLUListElement>) => {
          const path = itemOf(event.target)?.dataset.path;
          if (path !== undefined) setCurrentPath(path);
        }}
      >
        {root.entries.map((entry) => (
          <FolderExplorerNode
            key={entry.path}
            entry={entry}
            depth={0}
            cache={cache}
            expanded={expanded}
            tabStop={tabStop}
            onToggle={toggle}
            onOpen={onOpen}
          />
        ))}
      </ul>
    );
  }
  return (
    <section className="folder-explorer" aria-label={`Folder contents for ${rootPath}`}>
      {body}
    </section>
  );
}

export interface FolderExplorerNodeProps {
  entry: KnowledgeTreeEntry;
  depth: number;
  cache: Cache;
  expanded: ReadonlySet<string>;
  /** The row that Tab reaches. */
  tabStop?: string;
  onToggle: (path: string) => void;
  onOpen: (path: string) => void;
}

function assetIcon(entry: KnowledgeTreeEntry) {
  const type = entry.content_type ?? '';
  if (type.startsWith('image/')) return <Image aria-hidden="true" size={15} />;
  if (type === 'application/pdf' || entry.name.toLowerCase().endsWith('.pdf'))
    return <FileText aria-hidden="true" size={15} />;
  return <File aria-hidden="true" size={15} />;
}

export function FolderExplorerNode({
  entry,
  depth,
  cache,
  expanded,
  tabStop,
  onToggle,
  onOpen,
}: FolderExplorerNodeProps) {
  const name = entry.name || lastPathSegment(entry.path);
  // Rows are reached through the tree's keys; their buttons stay for the pointer.
  const item = { 'data-path': entry.path, tabIndex: entry.path === tabStop ? 0 : -1 };
  const indent = { '--folder-explorer-indent': `${depth * 14}px` } as CSSProperties;

  if (isFolderEntry(entry)) {
    const open = expanded.has(entry.path);
    const state = cache.get(entry.path);
    let children = null;
    if (open) {
      const childIndent = { '--folder-explorer-indent': `${(depth + 1) * 14}px` } as CSSProperties;
      if (!state || state.loading) {
        children = (
          <p className="folder-explorer-note" style={childIndent}>
            {FOLDER_EXPLORER_TEXT.loading}
          </p>
        );
      } else if (state.error !== '') {
        children = (
          <p className="folder-explorer-note" style={childIndent}>
            {FOLDER_EXPLORER_TEXT.unavailable}
          </p>
        );
      } else if (state.entries.length === 0) {
        children = (
          <p className="folder-explorer-note" style={childIndent}>
            {FOLDER_EXPLORER_TEXT.emptyFolder}
          </p>
        );
      } else {
        children = (
          <ul className="folder-explorer-list" role="group">
            {state.entries.map((child) => (
              <FolderExplorerNode
                key={child.path}
                entry={child}
                depth={depth + 1}
                cache={cache}
                expanded={expanded}
                tabStop={tabStop}
                onToggle={onToggle}
                onOpen={onOpen}
              />
            ))}
          </ul>
        );
      }
    }
    return (
      <li role="treeitem" aria-expanded={open} aria-selected={false} {...item}>
        <button
          type="button"
          tabIndex={-1}
          className="folder-explorer-row is-folder"
          style={indent}
          title={entry.path}
          onClick={() => onToggle(entry.path)}
        >
          {open ? (
            <ChevronDown aria-hidden="true" size={14} />
          ) : (
            <ChevronRight aria-hidden="true" size={14} />
          )}
          <Folder aria-hidden="true" size={15} />
          <span>{name}</span>
        </button>
        {children}
      </li>
    );
  }

  if (entry.type === 'file_asset') {
    return (
      <li role="treeitem" aria-selected={false} {...item}>
        <span className="folder-explorer-row is-asset" style={indent} title={entry.path}>
          {assetIcon(entry)}
          <span>{name}</span>
        </span>
      </li>
    );
  }

  return (
    <li role="treeitem" aria-selected={false} data-opens="true" {...item}>
      <button
        type="button"
        tabIndex={-1}
        className="folder-explorer-row is-document"
        style={indent}
        title={entry.path}
        onClick={() => onOpen(entry.path)}
      >
        <FileText aria-hidden="true" size={15} />
        <span>{name}</span>
      </button>
    </li>
  );
}
