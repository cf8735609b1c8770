// One node of the file areas' tree: a folder row with what it holds when
// expanded (a long flat folder windowed), or a leaf.
import { Folder, FolderOpen, Lock } from 'lucide-react';
import { memo, type CSSProperties } from 'react';
import { folderLabel, isFolderEntry, type KnowledgeTreeEntry, type TreeCacheEntry } from './fileAreaTree';
import { FileAreaLeaf, positioned, type RowPosition } from './FileAreaLeaf';
import type { OpenHint } from './fileBrowserStorage';
import { FolderActions, type FolderManagement } from './FolderActions';
import { FolderNameForm } from './FolderNameForm';
import { WINDOWED_ROWS_FROM, WindowedRows } from './WindowedRows';

export interface FileAreaNodeProps {
  depth: number;
  entry: KnowledgeTreeEntry;
  expanded: ReadonlySet<string>;
  cache: ReadonlyMap<string, TreeCacheEntry>;
  activePath: string | null;
  onOpen(path: string, hint: OpenHint): void;
  onToggle(path: string): void;
  management?: FolderManagement;
  /** Where a row of a windowed block sits. */
  position?: RowPosition;
}

function FolderContents({
  depth,
  path,
  expanded,
  cache,
  activePath,
  onOpen,
  onToggle,
}: Omit<FileAreaNodeProps, 'entry' | 'management'> & { path: string }) {
  const state = cache.get(path);
  const indent = { '--file-area-indent': `${(depth + 1) * 14}px` } as CSSProperties;
  if (!state || state.loading) {
    return (
      <li className="file-area-note" style={indent}>
        Loading
      </li>
    );
  }
  if (state.error) {
    return (
      <li className="file-area-note" style={indent}>
        Unavailable
      </li>
    );
  }
  if (state.entries.length === 0) {
    return (
      <li className="file-area-note" style={indent}>
        Empty
      </li>
    );
  }
  const flat = state.entries.length > WINDOWED_ROWS_FROM && !state.entries.some((e) => expanded.has(e.path));
  if (flat) {
    return (
      <WindowedRows
        items={state.entries}
        renderRow={(child, index, top) => (
          <FileAreaNode
            key={child.path}
            depth={depth + 1}
            entry={child}
            expanded={expanded}
            cache={cache}
            activePath={activePath}
            onOpen={onOpen}
            onToggle={onToggle}
            position={{ top, index, count: state.entries.length }}
          />
        )}
      />
    );
  }
  return (
    <>
      {state.entries.map((child) => (
        <FileAreaNode
          key={child.path}
          depth={depth + 1}
          entry={child}
          expanded={expanded}
          cache={cache}
          activePath={activePath}
          onOpen={onOpen}
          onToggle={onToggle}
        />
      ))}
    </>
  );
}

export const FileAreaNode = memo(function FileAreaNode(props: FileAreaNodeProps) {
  const { depth, entry, expanded, cache, activePath, onOpen, onToggle, management, position } = props;
  const indent = { '--file-area-indent': `${depth * 14}px` } as CSSProperties;
  if (!isFolderEntry(entry)) {
    return (
      <FileAreaLeaf
        depth={depth}
        entry={entry}
        active={entry.path === activePath}
        onOpen={onOpen}
        position={position}
      />
    );
  }
  const isOpen = expanded.has(entry.path);
  if (management?.renaming) {
    return (
      <FolderNameForm
        icon={<Folder aria-hidden="true" size={15} />}
        submitLabel="Save folder name"
        style={indent}
        name={management.renameName}
        error={management.renameError}
        onNameChange={management.onRenameName}
        onSubmit={management.onRenameSubmit}
        onCancel={management.onRenameCancel}
      />
    );
  }
  const active = management !== undefined && (management.menuOpen || management.membersOpen);
  return (
    <li style={positioned(position)}>
      <div className={`file-area-folder${active ? ' is-active' : ''}`}>
        <button
          type="button"
          className="file-area-row"
          style={indent}
          aria-expanded={isOpen}
          onClick={() => onToggle(entry.path)}
        >
          {management ? (
            <Lock aria-hidden="true" size={15} />
          ) : isOpen ? (
            <FolderOpen aria-hidden="true" size={15} />
          ) : (
            <Folder aria-hidden="true" size={15} />
          )}
          <span className="file-area-label">{folderLabel(entry.name)}</span>
        </button>
        {management && management.folder.role === 'admin' && <FolderActions management={management} />}
      </div>
      {isOpen && (
        <ul className="file-area-children">
          <FolderContents
            depth={depth}
            path={entry.path}
            expanded={expanded}
            cache={cache}
            activePath={activePath}
            onOpen={onOpen}
            onToggle={onToggle}
          />
        </ul>
      )}
    </li>
  );
});
