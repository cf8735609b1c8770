import { describe, expect, it } from 'vitest';
import {
  CLOSED_UI,
  closedForNewToken,
  closedOnEscape,
  closedOnOutsidePress,
  openedCreate,
  startedRename,
  toggledFolderMenu,
  toggledMembers,
  toggledPath,
  withAddedFolder,
  withoutFolder,
  withoutPath,
  withReplacedFolder,
  type FolderUi,
} from './fileAreaUi';
import type { KnowledgeFolder } from './folders';

const folder = (id: string, name = id): KnowledgeFolder => ({
  id,
  name,
  code: `code-${id}`,
  path: `/${id}`,
  role: 'admin',
  status: 'active',
  murtavineProjectId: null,
  murtavineStoragePrefix: '',
  trashedAt: null,
  purgeAfter: null,
  members: [],
});

const busy: FolderUi = {
  ...CLOSED_UI,
  createOpen: true,
  createName: 'draft',
  renameId: 'a',
  renameError: 'taken',
  menuId: 'a',
  membersId: 'b',
  deleteId: 'c',
  deleteError: 'refused',
  person: 'ada@example.test',
  dialogError: 'no',
};

describe('folder forms, menus and dialogs', () => {
  it('Escape closes all and forgets the form errors, keeping typed text and the delete failure', () => {
    expect(closedOnEscape(busy)).toEqual({
      ...busy,
      createOpen: false,
      menuId: null,
      membersId: null,
      renameId: null,
      deleteId: null,
      renameError: '',
      dialogError: '',
    });
  });

  it('a press outside closes the menu and the members dialog, and changes nothing with neither open', () => {
    expect(closedOnOutsidePress(busy)).toEqual({ ...busy, menuId: null, membersId: null });
    const quiet = { ...busy, menuId: null, membersId: null };
    expect(closedOnOutsidePress(quiet)).toBe(quiet);
  });

  it('a new token closes what was open for the old folders', () => {
    expect(closedForNewToken(busy)).toEqual({
      ...busy,
      menuId: null,
      membersId: null,
      renameId: null,
      deleteId: null,
    });
  });

  it('opening the create form empties it and closes the menu, dialog and rename', () => {
    expect(openedCreate(busy)).toEqual({
      ...busy,
      createOpen: true,
      createName: '',
      createError: '',
      menuId: null,
      membersId: null,
      renameId: null,
    });
  });

  it('a folder menu toggles on its own trigger and always closes the members dialog', () => {
    expect(toggledFolderMenu(busy, 'a')).toMatchObject({ menuId: null, membersId: null });
    expect(toggledFolderMenu(busy, 'z')).toMatchObject({ menuId: 'z', membersId: null });
  });

  it('a rename starts from the folder name with the menu closed', () => {
    expect(startedRename(busy, folder('x', 'Secret'))).toMatchObject({
      menuId: null,
      renameId: 'x',
      renameName: 'Secret',
      renameError: '',
    });
  });

  it('the members button closes its own dialog, or opens another with an empty form', () => {
    expect(toggledMembers(busy, 'b')).toEqual({ ...busy, membersId: null });
    expect(toggledMembers(busy, 'x')).toEqual({
      ...busy,
      membersId: 'x',
      menuId: null,
      person: '',
      dialogError: '',
    });
  });
});

describe('the folder list and the expanded paths', () => {
  it('replaces, adds last in place of the same id, and removes by id', () => {
    const list = [folder('a'), folder('b')];
    const renamed = folder('a', 'Renamed');
    expect(withReplacedFolder(list, renamed)).toEqual([renamed, folder('b')]);
    expect(withAddedFolder(list, renamed)).toEqual([folder('b'), renamed]);
    expect(withAddedFolder(list, folder('c')).map((f) => f.id)).toEqual(['a', 'b', 'c']);
    expect(withoutFolder(list, 'a')).toEqual([folder('b')]);
  });

  it('toggles and removes a path without changing the set it was given', () => {
    const paths = new Set(['workspace']);
    expect([...toggledPath(paths, '~')]).toEqual(['workspace', '~']);
    expect([...toggledPath(paths, 'workspace')]).toEqual([]);
    expect([...withoutPath(paths, 'workspace')]).toEqual([]);
    expect([...paths]).toEqual(['workspace']);
  });
});
