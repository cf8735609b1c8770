import ChevronDown from 'lucide-react/icons/chevron-down';
import ChevronUp from 'lucide-react/icons/chevron-up';
import FileText from 'lucide-react/icons/file-text';
import Trash2 from 'lucide-react/icons/trash-2';
import { useState } from 'react';
import { visibleName } from '../../platform';
import type { FileChange } from '../types';
import { changeCardTitle, editCardTitle, mergeFileChanges, type MergedFileChange } from './activityRows';
import './messages.css';

const COLLAPSED_ENTRIES = 3;

export function EditCard({
  changes,
  onOpenChange,
}: {
  changes: readonly FileChange[];
  onOpenChange?: (change: MergedFileChange) => void;
}) {
  const [expanded, setExpanded] = useState(false);
  const entries = mergeFileChanges(changes);
  if (entries.length === 0) return null;
  const title = editCardTitle(entries);
  const allDeleted = entries.every((entry) => entry.action === 'deleted');
  const HeaderIcon = allDeleted ? Trash2 : FileText;
  const shown = expanded ? entries : entries.slice(0, COLLAPSED_ENTRIES);
  const hidden = entries.length - COLLAPSED_ENTRIES;
  return (
    <section className="edit-card" aria-label={title}>
      <div className="edit-card-header">
        <HeaderIcon
          data-icon={allDeleted ? 'trash-2' : 'file-text'}
          size={16}
          strokeWidth={1.7}
          aria-hidden="true"
          focusable="false"
        />
        <strong>{title}</strong>
      </div>
      <ul className="change-list">
        {shown.map((entry) => (
          <li key={entry.path || entry.filename}>
            <button
              type="button"
              className="change-card"
              title={visibleName(entry.path)}
              disabled={!onOpenChange}
              onClick={() => onOpenChange?.(entry)}
            >
              {/* The blanks keep the parts apart in the button's name; the layout ignores them. */}
              <strong className="change-card-title">
                {visibleName(changeCardTitle(entry.filename, entry.displayTitle))}
              </strong>{' '}
              <span className="change-card-path">{visibleName(entry.path || entry.filename)}</span>
              {entry.count > 1 && (
                <>
                  {' '}
                  <span className="change-card-count">{entry.count} changes</span>
                </>
              )}
            </button>
          </li>
        ))}
      </ul>
      {hidden > 0 && (
        <button
          type="button"
          className="change-show-more"
          aria-expanded={expanded}
          onClick={() => setExpanded((value) => !value)}
        >
          {expanded ? 'Show fewer files' : `Show ${hidden} ${hidden === 1 ? 'more file' : 'more files'}`}
          {expanded ? (
            <ChevronUp size={14} aria-hidden="true" focusable="false" />
          ) : (
            <ChevronDown size={14} aria-hidden="true" focusable="false" />
          )}
        </button>
      )}
    </section>
  );
}
