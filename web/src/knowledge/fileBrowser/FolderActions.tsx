// A secret folder's own controls on its row: the members button and the
// menu with Rename and Delete, shown to the folder's admins.
import { Ellipsis, UserPlus } from 'lucide-react';
import type { FormEvent } from 'react';
import { folderLabel } from './fileAreaTree';
import type { KnowledgeFolder } from './folders';

/** What a secret folder's row knows of the folder's forms, menu and dialog. */
export interface FolderManagement {
  folder: KnowledgeFolder;
  menuOpen: boolean;
  membersOpen: boolean;
  renaming: boolean;
  renameName: string;
  renameError: string;
  onToggleMenu(): void;
  onOpenMembers(): void;
  onRename(): void;
  onRenameName(value: string): void;
  onRenameSubmit(event: FormEvent): void;
  onRenameCancel(): void;
  onDelete(): void;
}

export function FolderActions({ management }: { management: FolderManagement }) {
  const name = folderLabel(management.folder.name);
  return (
    <span className="file-area-actions">
      <button
        type="button"
        className="file-area-action"
        aria-label={`Manage ${name} members`}
        aria-expanded={management.membersOpen}
        onClick={management.onOpenMembers}
      >
        <UserPlus aria-hidden="true" size={14} />
      </button>
      <button
        type="button"
        className="file-area-action"
        aria-label={`${name} folder menu`}
        aria-haspopup="menu"
        aria-expanded={management.menuOpen}
        onClick={management.onToggleMenu}
      >
        <Ellipsis aria-hidden="true" size={14} />
      </button>
      {management.menuOpen && (
        <span className="file-area-menu" role="menu" aria-label={`${name} folder menu`}>
          <button type="button" role="menuitem" onClick={management.onRename}>
            Rename
          </button>
          <button type="button" role="menuitem" onClick={management.onDelete}>
            Delete
          </button>
        </span>
      )}
    </span>
  );
}
