// The file areas: Workspace, Private, Skills and the secret folders as a
// tree that reads one level at a time, reloads what knowledge events touch,
// and carries the secret folders' management. The rows, the forms and the
// dialogs are drawn by files of their own; this one holds their state.
import { FolderPlus, Upload } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type FormEvent,
  type MouseEvent as ReactMouseEvent,
} from 'react';
import { Link } from 'react-router-dom';
import { formatAppError } from '../../platform';
import {
  addFolderMemberByEmail,
  createKnowledgeFolder,
  deleteFolderMember,
  deleteKnowledgeFolder,
  listActiveUsers,
  listKnowledgeFolders,
  listKnowledgeTree,
  renameKnowledgeFolder,
  updateFolderMember,
} from '../commands';
import type { KnowledgeEventFeed } from '../knowledgeEventFeed';
import { useKnowledgeEvents } from '../useKnowledgeEvents';
import { DeleteFolderQuestion } from './DeleteFolderQuestion';
import { FileAreaNode } from './FileAreaNode';
import {
  affectedLoadedFolders,
  fixedFileAreas,
  type KnowledgeTreeEntry,
  type TreeCacheEntry,
} from './fileAreaTree';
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
import type { OpenHint } from './fileBrowserStorage';
import { FolderMembersDialog, OWN_REMOVAL_REFUSED, OWN_ROLE_REFUSED } from './FolderMembersDialog';
import { FolderNameForm } from './FolderNameForm';
import {
  isOwnMember,
  type KnowledgeFolder,
  type KnowledgeFolderMember,
  type SignedInUser,
  type WorkspaceUser,
} from './folders';

export const FOLDER_NAME_REQUIRED = 'Enter a folder name.';
export const EMAIL_REQUIRED = 'Enter an email address.';

export interface FileAreasSectionProps {
  accessToken: string | null;
  activePath: string | null;
  knowledgeEvents: KnowledgeEventFeed | null;
  currentUser?: SignedInUser | null;
  onOpen(path: string, hint: OpenHint): void;
}

const FIXED_AREA_ENTRIES: KnowledgeTreeEntry[] = fixedFileAreas.map((area) => ({
  name: area.label,
  path: area.path,
  type: 'folder',
}));

export function FileAreasSection({
  accessToken,
  activePath,
  knowledgeEvents,
  currentUser = null,
  onOpen,
}: FileAreasSectionProps) {
  // The cache lives in a ref so that a second read of a loading path is
  // refused at once, before React has drawn the first.
  const cacheRef = useRef(new Map<string, TreeCacheEntry>());
  const [cache, setCache] = useState<ReadonlyMap<string, TreeCacheEntry>>(cacheRef.current);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [folders, setFolders] = useState<KnowledgeFolder[]>([]);
  const [users, setUsers] = useState<WorkspaceUser[]>([]);
  const [ui, setUi] = useState<FolderUi>(CLOSED_UI);
  const generation = useRef(0);
  const lastEventId = useRef(0);
  const sectionRef = useRef<HTMLElement>(null);
  const patchUi = useCallback(
    (patch: Partial<FolderUi>) => setUi((current) => ({ ...current, ...patch })),
    [],
  );

  const putCache = useCallback((path: string, entry: TreeCacheEntry) => {
    const next = new Map(cacheRef.current);
    next.set(path, entry);
    cacheRef.current = next;
    setCache(next);
  }, []);

  const loadFolder = useCallback(
    (path: string, force: boolean) => {
      if (!accessToken) return;
      const current = cacheRef.current.get(path);
      if (current?.loading) return;
      if (current?.loaded && !force) return;
      const started = generation.current;
      putCache(path, { entries: current?.entries ?? [], error: false, loaded: false, loading: true });
      listKnowledgeTree(accessToken, path).then(
        (entries) => {
          if (generation.current !== started) return;
          putCache(path, { entries, error: false, loaded: true, loading: false });
        },
        () => {
          if (generation.current !== started) return;
          putCache(path, { entries: [], error: true, loaded: true, loading: false });
        },
      );
    },
    [accessToken, putCache],
  );

  const loadFolders = useCallback(() => {
    if (!accessToken) return;
    const started = generation.current;
    listKnowledgeFolders(accessToken).then(
      (list) => {
        if (generation.current === started) setFolders(list);
      },
      () => {
        if (generation.current === started) setFolders([]);
      },
    );
  }, [accessToken]);

  // A new token starts the areas afresh.
  useEffect(() => {
    generation.current += 1;
    cacheRef.current = new Map();
    setCache(cacheRef.current);
    setExpanded(new Set());
    setFolders([]);
    setUsers([]);
    setUi(closedForNewToken);
    loadFolders();
  }, [accessToken, loadFolders]);

  useEffect(() => {
    for (const path of expanded) {
      const state = cache.get(path);
      if (!state || (!state.loaded && !state.loading)) loadFolder(path, false);
    }
  }, [expanded, cache, loadFolder]);

  useKnowledgeEvents(knowledgeEvents, (knowledgeEvent) => {
    if (!accessToken || !knowledgeEvent) return;
    if (!(knowledgeEvent.event_id > lastEventId.current)) return;
    lastEventId.current = knowledgeEvent.event_id;
    if (knowledgeEvent.event_type === 'folder') {
      loadFolders();
      return;
    }
    for (const path of affectedLoadedFolders(cacheRef.current, knowledgeEvent)) loadFolder(path, true);
  });

  const toggle = useCallback(
    (path: string) => {
      const opening = !expanded.has(path);
      setExpanded((current) => toggledPath(current, path));
      if (opening) loadFolder(path, true);
    },
    [expanded, loadFolder],
  );

  // Closing on Escape and on a press outside the areas.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setUi(closedOnEscape);
    };
    const onPointer = (event: PointerEvent) => {
      if (sectionRef.current && event.target instanceof Node && sectionRef.current.contains(event.target))
        return;
      setUi(closedOnOutsidePress);
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onPointer);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onPointer);
    };
  }, []);

  const replaceFolder = useCallback((folder: KnowledgeFolder) => {
    setFolders((list) => withReplacedFolder(list, folder));
  }, []);

  const openCreate = () => setUi(openedCreate);

  const submitCreate = (event: FormEvent) => {
    event.preventDefault();
    const name = ui.createName.trim();
    if (name === '') {
      patchUi({ createError: FOLDER_NAME_REQUIRED });
      return;
    }
    if (!accessToken) return;
    createKnowledgeFolder(accessToken, name, []).then(
      (folder) => {
        setFolders((list) => withAddedFolder(list, folder));
        patchUi({ createName: '', createOpen: false, createError: '' });
      },
      (failure: unknown) => patchUi({ createError: formatAppError(failure) }),
    );
  };

  const submitRename = (folder: KnowledgeFolder) => (event: FormEvent) => {
    event.preventDefault();
    const name = ui.renameName.trim();
    if (name === '') {
      patchUi({ renameError: FOLDER_NAME_REQUIRED });
      return;
    }
    if (!accessToken) return;
    renameKnowledgeFolder(accessToken, folder.id, name).then(
      (answer) => {
        replaceFolder(answer);
        patchUi({ renameId: null, renameError: '' });
      },
      (failure: unknown) => patchUi({ renameError: formatAppError(failure) }),
    );
  };

  const confirmDelete = (folder: KnowledgeFolder) => {
    patchUi({ deleteId: null, menuId: null, deleteError: '' });
    if (!accessToken) return;
    deleteKnowledgeFolder(accessToken, folder.id).then(
      () => {
        setFolders((list) => withoutFolder(list, folder.id));
        setExpanded((current) => withoutPath(current, folder.code));
      },
      (failure: unknown) => patchUi({ deleteError: formatAppError(failure) }),
    );
  };

  const openMembers = (folder: KnowledgeFolder) => {
    const closing = ui.membersId === folder.id;
    setUi((current) => toggledMembers(current, folder.id));
    if (closing || !accessToken) return;
    const started = generation.current;
    listActiveUsers(accessToken).then(
      (list) => {
        if (generation.current === started) setUsers(list);
      },
      () => {
        if (generation.current === started) setUsers([]);
      },
    );
  };

  const membersFolder = folders.find((f) => f.id === ui.membersId) ?? null;

  const addMember = (event: FormEvent) => {
    event.preventDefault();
    if (!membersFolder) return;
    const email = ui.person.trim();
    if (email === '') {
      patchUi({ dialogError: EMAIL_REQUIRED });
      return;
    }
    patchUi({ dialogError: '' });
    if (!accessToken) return;
    addFolderMemberByEmail(accessToken, membersFolder.id, email, ui.role).then(
      (answer) => {
        replaceFolder(answer);
        patchUi({ person: '', role: 'reader' });
      },
      (failure: unknown) => patchUi({ dialogError: formatAppError(failure) }),
    );
  };

  const changeRole = (member: KnowledgeFolderMember, role: string) => {
    if (!membersFolder || role === member.role) return;
    if (isOwnMember(member, currentUser)) {
      patchUi({ dialogError: OWN_ROLE_REFUSED });
      return;
    }
    patchUi({ dialogError: '' });
    if (!accessToken) return;
    updateFolderMember(accessToken, membersFolder.id, member.userId, role).then(
      replaceFolder,
      (failure: unknown) => patchUi({ dialogError: formatAppError(failure) }),
    );
  };

  const removeMember = (member: KnowledgeFolderMember) => {
    if (!membersFolder) return;
    if (isOwnMember(member, currentUser)) {
      patchUi({ dialogError: OWN_REMOVAL_REFUSED });
      return;
    }
    patchUi({ dialogError: '' });
    if (!accessToken) return;
    deleteFolderMember(accessToken, membersFolder.id, member.userId).then(loadFolders, (failure: unknown) =>
      patchUi({ dialogError: formatAppError(failure) }),
    );
  };

  const onListContextMenu = (event: ReactMouseEvent) => {
    if (event.target !== event.currentTarget) return;
    event.preventDefault();
    openCreate();
  };

  const deleting = folders.find((f) => f.id === ui.deleteId) ?? null;

  return (
    <section className="file-areas" aria-label="File areas" ref={sectionRef}>
      <header className="file-areas-header">
        <h2>Files</h2>
        <button type="button" className="file-area-action" aria-label="Add folder" onClick={openCreate}>
          <FolderPlus aria-hidden="true" size={15} />
        </button>
        <Link to="/file-drop" className="file-area-action" aria-label="Open file drop" title="File Drop">
          <Upload aria-hidden="true" size={15} />
        </Link>
      </header>
      {ui.deleteError !== '' && (
        <p className="file-area-error" role="alert">
          {ui.deleteError}
        </p>
      )}
      <ul className="file-areas-list" onContextMenu={onListContextMenu}>
        {ui.createOpen && (
          <FolderNameForm
            icon={<FolderPlus aria-hidden="true" size={15} />}
            submitLabel="Create folder"
            name={ui.createName}
            error={ui.createError}
            onNameChange={(value) => patchUi({ createName: value })}
            onSubmit={submitCreate}
            onCancel={() => patchUi({ createOpen: false })}
          />
        )}
        {FIXED_AREA_ENTRIES.map((entry) => (
          <FileAreaNode
            key={entry.path}
            depth={0}
            entry={entry}
            expanded={expanded}
            cache={cache}
            activePath={activePath}
            onOpen={onOpen}
            onToggle={toggle}
          />
        ))}
        {folders.map((folder) => (
          <FileAreaNode
            key={`folder:${folder.id}`}
            depth={0}
            entry={{ name: folder.name, path: folder.code, type: 'folder' }}
            expanded={expanded}
            cache={cache}
            activePath={activePath}
            onOpen={onOpen}
            onToggle={toggle}
            management={{
              folder,
              menuOpen: ui.menuId === folder.id,
              membersOpen: ui.membersId === folder.id,
              renaming: ui.renameId === folder.id,
              renameName: ui.renameName,
              renameError: ui.renameError,
              onToggleMenu: () => setUi((current) => toggledFolderMenu(current, folder.id)),
              onOpenMembers: () => openMembers(folder),
              onRename: () => setUi((current) => startedRename(current, folder)),
              onRenameName: (value) => patchUi({ renameName: value }),
              onRenameSubmit: submitRename(folder),
              onRenameCancel: () => patchUi({ renameId: null }),
              onDelete: () => patchUi({ deleteId: folder.id }),
            }}
          />
        ))}
      </ul>
      {membersFolder && (
        <FolderMembersDialog
          folder={membersFolder}
          users={users}
          currentUser={currentUser}
          person={ui.person}
          role={ui.role}
          error={ui.dialogError}
          onPersonChange={(value) => patchUi({ person: value })}
          onRoleChange={(value) => patchUi({ role: value })}
          onAdd={addMember}
          onChangeRole={changeRole}
          onRemove={removeMember}
          onClose={() => patchUi({ membersId: null })}
        />
      )}
      {deleting && (
        <DeleteFolderQuestion
          name={deleting.name}
          onCancel={() => patchUi({ deleteId: null })}
          onConfirm={() => confirmDelete(deleting)}
        />
      )}
    </section>
  );
}
