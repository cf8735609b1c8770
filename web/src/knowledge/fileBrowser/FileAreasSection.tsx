// The file areas: Workspace, Private, Skills and the secret folders as a
// tree that reads one level at a time, reloads what knowledge events touch,
// and carries the secret folders' management.
import {
  Check,
  Ellipsis,
  File,
  FileText,
  Folder,
  FolderOpen,
  FolderPlus,
  Image,
  Lock,
  Upload,
  UserPlus,
  X,
} from 'lucide-react';
import {
  memo,
  useCallback,
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type FormEvent,
  type MouseEvent as ReactMouseEvent,
} from 'react';
import { Link } from 'react-router-dom';
import { formatAppError } from '../../auth';
import { visibleName } from '../../platform';
import type { KnowledgeEventFeed } from '../knowledgeEventFeed';
import { useKnowledgeEvents } from '../useKnowledgeEvents';
import {
  affectedLoadedFolders,
  fixedFileAreas,
  isFolderEntry,
  type KnowledgeTreeEntry,
  type TreeCacheEntry,
} from './fileAreaTree';
import type { OpenHint } from './fileBrowserStorage';
import { ModalSurface } from '../../components/Dialogs';
import { TREE_ROW_HEIGHT, WINDOWED_ROWS_FROM, WindowedRows } from './WindowedRows';
import { FolderMembersDialog, OWN_REMOVAL_REFUSED, OWN_ROLE_REFUSED } from './FolderMembersDialog';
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

const folderLabel = (name: string) => (name === '' ? 'Untitled' : visibleName(name));

function LeafIcon({ entry }: { entry: KnowledgeTreeEntry }) {
  const contentType = entry.content_type ?? '';
  if (contentType.startsWith('image/')) return <Image aria-hidden="true" size={15} />;
  if (contentType === 'application/pdf' || entry.name.toLowerCase().endsWith('.pdf')) {
    return <FileText aria-hidden="true" size={15} />;
  }
  if (entry.type === 'file_asset') return <File aria-hidden="true" size={15} />;
  return <FileText aria-hidden="true" size={15} />;
}

interface FolderManagement {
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

interface RowPosition {
  top: number;
  index: number;
  count: number;
}

const positioned = (position: RowPosition | undefined): CSSProperties =>
  position ? { position: 'absolute', top: position.top, left: 0, right: 0, height: TREE_ROW_HEIGHT } : {};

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

function FolderActions({ management }: { management: FolderManagement }) {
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

const FileAreaLeaf = memo(function FileAreaLeaf({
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

/** One node of the tree: a folder row with what it holds when expanded, or a leaf. */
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
      <li>
        <form className="file-area-row file-area-form" style={indent} onSubmit={management.onRenameSubmit}>
          <Folder aria-hidden="true" size={15} />
          <input
            aria-label="Folder name"
            value={management.renameName}
            autoFocus
            onChange={(event) => management.onRenameName(event.target.value)}
          />
          <button type="submit" aria-label="Save folder name">
            <Check aria-hidden="true" size={14} />
          </button>
          <button type="button" aria-label="Cancel" onClick={management.onRenameCancel}>
            <X aria-hidden="true" size={14} />
          </button>
        </form>
        {management.renameError !== '' && (
          <p className="file-area-error" role="alert">
            {management.renameError}
          </p>
        )}
      </li>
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

interface FolderUi {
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

const CLOSED_UI: FolderUi = {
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
    setUi((current) => ({ ...current, menuId: null, membersId: null, renameId: null, deleteId: null }));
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
      setExpanded((current) => {
        const next = new Set(current);
        if (next.has(path)) next.delete(path);
        else next.add(path);
        return next;
      });
      if (opening) loadFolder(path, true);
    },
    [expanded, loadFolder],
  );

  // Closing on Escape and on a press outside the areas.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      patchUi({
        createOpen: false,
        menuId: null,
        membersId: null,
        renameId: null,
        deleteId: null,
        renameError: '',
        dialogError: '',
      });
    };
    const onPointer = (event: PointerEvent) => {
      if (sectionRef.current && event.target instanceof Node && sectionRef.current.contains(event.target))
        return;
      setUi((current) =>
        current.menuId === null && current.membersId === null
          ? current
          : { ...current, menuId: null, membersId: null },
      );
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onPointer);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onPointer);
    };
  }, [patchUi]);

  const replaceFolder = useCallback((folder: KnowledgeFolder) => {
    setFolders((list) => list.map((f) => (f.id === folder.id ? folder : f)));
  }, []);

  const openCreate = () =>
    patchUi({
      createOpen: true,
      createName: '',
      createError: '',
      menuId: null,
      membersId: null,
      renameId: null,
    });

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
        setFolders((list) => [...list.filter((f) => f.id !== folder.id), folder]);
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
        setFolders((list) => list.filter((f) => f.id !== folder.id));
        setExpanded((current) => {
          const next = new Set(current);
          next.delete(folder.code);
          return next;
        });
      },
      (failure: unknown) => patchUi({ deleteError: formatAppError(failure) }),
    );
  };

  const openMembers = (folder: KnowledgeFolder) => {
    if (ui.membersId === folder.id) {
      patchUi({ membersId: null });
      return;
    }
    patchUi({ membersId: folder.id, menuId: null, person: '', dialogError: '' });
    if (!accessToken) return;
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
          <li>
            <form className="file-area-row file-area-form" onSubmit={submitCreate}>
              <FolderPlus aria-hidden="true" size={15} />
              <input
                aria-label="Folder name"
                value={ui.createName}
                autoFocus
                onChange={(event) => patchUi({ createName: event.target.value })}
              />
              <button type="submit" aria-label="Create folder">
                <Check aria-hidden="true" size={14} />
              </button>
              <button type="button" aria-label="Cancel" onClick={() => patchUi({ createOpen: false })}>
                <X aria-hidden="true" size={14} />
              </button>
            </form>
            {ui.createError !== '' && (
              <p className="file-area-error" role="alert">
                {ui.createError}
              </p>
            )}
          </li>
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
              onToggleMenu: () =>
                patchUi({ menuId: ui.menuId === folder.id ? null : folder.id, membersId: null }),
              onOpenMembers: () => openMembers(folder),
              onRename: () =>
                patchUi({ menuId: null, renameId: folder.id, renameName: folder.name, renameError: '' }),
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

/** The yes/no question before a folder is deleted; a click beside it answers nothing. */
function DeleteFolderQuestion({
  name,
  onCancel,
  onConfirm,
}: {
  name: string;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const cancel = useRef<HTMLButtonElement>(null);
  return (
    <ModalSurface
      label={`Delete "${visibleName(name)}"?`}
      backdropClassName="modal-backdrop file-area-confirm-backdrop"
      className="file-area-confirm"
      role="alertdialog"
      onEscape={onCancel}
      initialFocus={cancel}
    >
      <p>{`Delete "${visibleName(name)}"?`}</p>
      <div className="file-area-confirm-actions">
        <button ref={cancel} type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="is-danger" onClick={onConfirm}>
          Delete
        </button>
      </div>
    </ModalSurface>
  );
}
