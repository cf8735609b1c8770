// A document or file of the tree: one row that opens it.
import { File, FileText, Image } from 'lucide-react';
import { memo, type CSSProperties } from 'react';
import { visibleName } from '../../platform';
import { folderLabel, type KnowledgeTreeEntry } from './fileAreaTree';
import type { OpenHint } from './fileBrowserStorage';
import { TREE_ROW_HEIGHT } from './WindowedRows';

/** Where a row of a windowed block sits. */
export interface RowPosition {
  top: number;
  index: number;
  count: number;
}

export const positioned = (position: RowPosition | undefined): CSSProperties =>
  position ? { position: 'absolute', top: position.top, left: 0, right: 0, height: TREE_ROW_HEIGHT } : {};

function LeafIcon({ entry }: { entry: KnowledgeTreeEntry }) {
  const contentType = entry.content_type ?? '';
  if (contentType.startsWith('image/')) return <Image aria-hidden="true" size={15} />;
  if (contentType === 'application/pdf' || entry.name.toLowerCase().endsWith('.pdf')) {
    return <FileText aria-hidden="true" size={15} />;
  }
  if (entry.type === 'file_asset') return <File aria-hidden="true" size={15} />;
  return <FileText aria-hidden="true" size={15} />;
}

export const FileAreaLeaf = memo(function FileAreaLeaf({
  depth,
  entry,
  active,
  onOpen,
  position,
}: {
  depth: number;
  entry: KnowledgeTreeEntry;
  active: boolean;
  onOpen(path: string, hint: OpenHint): void;
  position?: RowPosition;
}) {
  return (
    <li
      style={positioned(position)}
      aria-setsize={position?.count}
      aria-posinset={position === undefined ? undefined : position.index + 1}
    >
      <button
        type="button"
        className="file-area-row file-area-leaf"
        style={{ '--file-area-indent': `${depth * 14}px` } as CSSProperties}
        aria-current={active ? 'page' : undefined}
        title={visibleName(entry.path)}
        onClick={() => onOpen(entry.path, { type: entry.type, contentType: entry.content_type ?? null })}
      >
        <LeafIcon entry={entry} />
        <span className="file-area-label">{folderLabel(entry.name)}</span>
      </button>
    </li>
  );
});
