// The file areas' state changes as pure rules: the forms, menus and dialogs
// of the secret folders, the folder list and the expanded paths.
import type { KnowledgeFolder } from './folders';

export interface FolderUi {
  createOpen: boolean;
  createName: string;
  createError: string;
  renameId: string | null;
  renameName: string;
  renameError: string;
  menuId: string | null;
  membersId: string | null;
  deleteId: string | null;
  deleteError: string;
  person: string;
  role: string;
  dialogError: string;
}

export const CLOSED_UI: FolderUi = {
  createOpen: false,
  createName: '',
  createError: '',
  renameId: null,
  renameName: '',
  renameError: '',
  menuId: null,
  membersId: null,
  deleteId: null,
  deleteError: '',
  person: '',
  role: 'reader',
  dialogError: '',
};

/** A new token closes what belonged to the old one's folders. */
export const closedForNewToken = (ui: FolderUi): FolderUi => ({
  ...ui,
  menuId: null,
  membersId: null,
  renameId: null,
  deleteId: null,
});

/** Escape closes every form, menu and dialog and forgets their errors. */
export const closedOnEscape = (ui: FolderUi): FolderUi => ({
  ...ui,
  createOpen: false,
  menuId: null,
  membersId: null,
  renameId: null,
  deleteId: null,
  renameError: '',
  dialogError: '',
});

/** A press outside the areas closes the menu and the members dialog; with neither open nothing changes. */
export const closedOnOutsidePress = (ui: FolderUi): FolderUi =>
  ui.menuId === null && ui.membersId === null ? ui : { ...ui, menuId: null, membersId: null };

export const openedCreate = (ui: FolderUi): FolderUi => ({
  ...ui,
  createOpen: true,
  createName: '',
  createError: '',
  menuId: null,
  membersId: null,
  renameId: null,
});

export const toggledFolderMenu = (ui: FolderUi, folderId: string): FolderUi => ({
  ...ui,
  menuId: ui.menuId === folderId ? null : folderId,
  membersId: null,
});

export const startedRename = (ui: FolderUi, folder: KnowledgeFolder): FolderUi => ({
  ...ui,
  menuId: null,
  renameId: folder.id,
  renameName: folder.name,
  renameError: '',
});

/** The members button closes its own dialog, or opens the folder's with an empty form. */
export const toggledMembers = (ui: FolderUi, folderId: string): FolderUi =>
  ui.membersId === folderId
    ? { ...ui, membersId: null }
    : { ...ui, membersId: folderId, menuId: null, person: '', dialogError: '' };

export const withReplacedFolder = (list: readonly KnowledgeFolder[], folder: KnowledgeFolder) =>
  list.map((f) => (f.id === folder.id ? folder : f));

/** A created folder goes last, in place of one of its id already listed. */
export const withAddedFolder = (list: readonly KnowledgeFolder[], folder: KnowledgeFolder) => [
  ...list.filter((f) => f.id !== folder.id),
  folder,
];

export const withoutFolder = (list: readonly KnowledgeFolder[], folderId: string) =>
  list.filter((f) => f.id !== folderId);

export function toggledPath(paths: ReadonlySet<string>, path: string): ReadonlySet<string> {
  const next = new Set(paths);
  if (next.has(path)) next.delete(path);
  else next.add(path);
  return next;
}

export function withoutPath(paths: ReadonlySet<string>, path: string): ReadonlySet<string> {
  const next = new Set(paths);
  next.delete(path);
  return next;
}
