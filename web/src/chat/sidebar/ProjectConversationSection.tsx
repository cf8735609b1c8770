// The chat page's sidebar section: projects and their conversations, with
// floating menus, inline forms and the two delete confirmations.
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FormEvent,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { formatAppError } from '../../auth';
import { ModalSurface } from '../../components/Dialogs';
import {
  FIRST_ROWS,
  groupConversations,
  MORE_ROWS,
  placeMenu,
  readExpandedGroups,
  rowDate,
  sidebarStatusOf,
  writeExpandedGroups,
  type ConversationGroupModel,
  type MenuPlacement,
  type SidebarStatus,
} from './sidebarModel';
import {
  CheckIcon,
  ChevronDown,
  ChevronRight,
  ComposeIcon,
  CrossIcon,
  ErrorMark,
  MoreIcon,
  PlusIcon,
} from './SidebarIcons';
import type { ChatConversationSummary, ChatProject, ChatProjectTarget } from './types';
import './sidebar.css';
import { ownEntry } from '../ownEntry';

/** Rows drawn in the first slice, and added by each later one. */
export const FIRST_PAINT_ROWS = 60;
export const ROW_SLICE = 120;

export const SIDEBAR_TEXTS = {
  enterProjectName: 'Enter a project name.',
  enterConversationTitle: 'Enter a conversation title.',
} as const;

export interface ProjectConversationSectionProps {
  activeChatConversationId: string | null;
  activeChatProjectTarget: ChatProjectTarget;
  chatConversations: readonly ChatConversationSummary[];
  chatProjects: readonly ChatProject[];
  conversationIdToKey: Readonly<Record<string, string>>;
  conversationSidebarStatuses: Readonly<Record<string, string>>;
  isBusy: boolean;
  isLoadingChatHistory: boolean;
  projectCreationRequestId: number;
  onCreateProject: (name: string) => Promise<unknown>;
  onDeleteConversation: (conversationId: string) => Promise<unknown>;
  onDeleteProject: (projectId: string) => Promise<unknown> | void;
  onMoveConversation: (conversationId: string, projectId: string | null) => Promise<unknown> | void;
  onNewChat: () => void;
  onOpenChatConversation: (conversationId: string) => unknown;
  onRenameConversation: (conversationId: string, title: string) => Promise<unknown>;
  onRenameProject: (projectId: string, name: string) => Promise<unknown>;
  onSelectProjectTarget: (target: ChatProjectTarget) => void;
  onStartCreateProject: () => void;
}

interface OpenMenu {
  kind: 'project' | 'conversation';
  id: string;
  trigger: HTMLElement;
  placement: MenuPlacement;
}

interface Editing {
  id: string;
  text: string;
  error: string;
}

const placementOf = (kind: OpenMenu['kind'], trigger: HTMLElement, projectCount: number) =>
  placeMenu(kind, trigger.getBoundingClientRect(), projectCount, {
    width: window.innerWidth,
    height: window.innerHeight,
  });

// Failures of a delete leave the list as it was and say nothing.
const quietly = (run: () => Promise<unknown> | void) => {
  try {
    void Promise.resolve(run()).catch(() => undefined);
  } catch {
    // As above: nothing to show.
  }
};

export function ProjectConversationSection(props: ProjectConversationSectionProps) {
  const {
    chatConversations,
    chatProjects,
    isBusy,
    isLoadingChatHistory: loading,
    projectCreationRequestId,
  } = props;
  const [expanded, setExpanded] = useState<Set<string>>(readExpandedGroups);
  const [rowLimits, setRowLimits] = useState<Record<string, number>>({});
  const [create, setCreate] = useState<{ open: boolean; name: string; error: string }>({
    open: false,
    name: '',
    error: '',
  });
  const [projectRename, setProjectRename] = useState<Editing | null>(null);
  const [conversationRename, setConversationRename] = useState<Editing | null>(null);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [deletingProject, setDeletingProject] = useState<ChatProject | null>(null);
  const [deletingConversation, setDeletingConversation] = useState<string | null>(null);

  const groups = useMemo(
    () => groupConversations(chatConversations, chatProjects),
    [chatConversations, chatProjects],
  );
  // A large list is drawn in slices, each in a task of its own: the first rows paint at once
  // and no single task holds the page for long.
  const wantedRows = useMemo(
    () =>
      groups.reduce(
        (sum, group) =>
          expanded.has(group.key)
            ? sum + Math.min(group.conversations.length, ownEntry(rowLimits, group.key) ?? FIRST_ROWS)
            : sum,
        0,
      ),
    [groups, expanded, rowLimits],
  );
  const [rowBudget, setRowBudget] = useState(FIRST_PAINT_ROWS);
  useEffect(() => {
    if (rowBudget >= wantedRows) return;
    const timer = setTimeout(() => setRowBudget((budget) => budget + ROW_SLICE), 0);
    return () => clearTimeout(timer);
  }, [rowBudget, wantedRows]);
  const budgetOf = (() => {
    let left = rowBudget;
    const byGroup = new Map<string, number>();
    for (const group of groups) {
      if (!expanded.has(group.key)) continue;
      const wanted = Math.min(group.conversations.length, ownEntry(rowLimits, group.key) ?? FIRST_ROWS);
      byGroup.set(group.key, Math.min(wanted, left));
      left = Math.max(0, left - wanted);
    }
    return (key: string) => byGroup.get(key) ?? 0;
  })();

  const sortedProjects = useMemo(() => groups.flatMap((g) => (g.project ? [g.project] : [])), [groups]);

  // Stored when the user acts, not when React next draws: a reload right after a click keeps it.
  const expandedNow = useRef(expanded);
  const changeExpanded = useCallback((change: (set: Set<string>) => void) => {
    const next = new Set(expandedNow.current);
    change(next);
    expandedNow.current = next;
    writeExpandedGroups(next);
    setExpanded(next);
  }, []);

  const toggleGroup = (key: string) => {
    const opening = !expandedNow.current.has(key);
    changeExpanded((set) => (opening ? set.add(key) : set.delete(key)));
    if (!opening) {
      setRowLimits((limits) => {
        const next = { ...limits };
        delete next[key];
        return next;
      });
    }
  };

  // The form opens when a new request arrives, not for the one already made.
  const seenRequest = useRef(projectCreationRequestId);
  useEffect(() => {
    if (seenRequest.current === projectCreationRequestId) return;
    seenRequest.current = projectCreationRequestId;
    setCreate({ open: true, name: '', error: '' });
  }, [projectCreationRequestId]);

  // Rows keep their handlers across drawings, so a long list is not drawn again for each change.
  const propsRef = useRef(props);
  propsRef.current = props;
  const closeMenu = useCallback(() => setMenu(null), []);
  const toggleMenu = useCallback((kind: OpenMenu['kind'], id: string, trigger: HTMLElement) => {
    const projectCount = propsRef.current.chatProjects.length;
    setMenu((open) =>
      open && open.kind === kind && open.id === id
        ? null
        : { kind, id, trigger, placement: placementOf(kind, trigger, projectCount) },
    );
  }, []);
  const openConversation = useCallback((id: string) => propsRef.current.onOpenChatConversation(id), []);
  const openConversationMenu = useCallback(
    (id: string, trigger: HTMLElement) => toggleMenu('conversation', id, trigger),
    [toggleMenu],
  );

  const submitCreate = async (event: FormEvent) => {
    event.preventDefault();
    const name = create.name.trim();
    if (name === '') {
      setCreate((form) => ({ ...form, error: SIDEBAR_TEXTS.enterProjectName }));
      return;
    }
    try {
      await props.onCreateProject(name);
      setCreate({ open: false, name: '', error: '' });
    } catch (failure) {
      setCreate((form) => ({ ...form, error: formatAppError(failure) }));
    }
  };

  const submitProjectRename = async (event: FormEvent) => {
    event.preventDefault();
    if (!projectRename) return;
    const name = projectRename.text.trim();
    if (name === '') {
      setProjectRename({ ...projectRename, error: SIDEBAR_TEXTS.enterProjectName });
      return;
    }
    try {
      await props.onRenameProject(projectRename.id, name);
      setProjectRename(null);
    } catch (failure) {
      setProjectRename((form) => (form ? { ...form, error: formatAppError(failure) } : form));
    }
  };

  const submitConversationRename = async (event: FormEvent) => {
    event.preventDefault();
    if (!conversationRename) return;
    const title = conversationRename.text.trim();
    if (title === '') {
      setConversationRename({ ...conversationRename, error: SIDEBAR_TEXTS.enterConversationTitle });
      return;
    }
    try {
      await props.onRenameConversation(conversationRename.id, title);
      setConversationRename(null);
    } catch (failure) {
      setConversationRename((form) => (form ? { ...form, error: formatAppError(failure) } : form));
    }
  };

  const allEmpty = groups.every((group) => group.conversations.length === 0);
  const formDisabled = isBusy || loading;

  const menuConversation =
    menu?.kind === 'conversation' ? chatConversations.find((c) => c.id === menu.id) : undefined;
  const menuProject = menu?.kind === 'project' ? chatProjects.find((p) => p.id === menu.id) : undefined;

  return (
    <div className="project-conversation-section">
      <div className="conversation-section-header">
        <span>Projects</span>
        <button
          type="button"
          className="conversation-section-action"
          aria-label="New project"
          title="New project"
          disabled={loading}
          onClick={props.onStartCreateProject}
        >
          <PlusIcon />
        </button>
      </div>
      {create.open && (
        <InlineForm
          className="project-inline-form"
          label="New project name"
          placeholder="New project"
          value={create.name}
          error={create.error}
          disabled={formDisabled}
          onChange={(name) => setCreate((form) => ({ ...form, name }))}
          onSubmit={submitCreate}
          onCancel={() => setCreate({ open: false, name: '', error: '' })}
        />
      )}
      <div className="conversation-list">
        {allEmpty && chatProjects.length === 0 && !create.open ? (
          <p className="conversation-empty">No chats yet.</p>
        ) : (
          groups.map((group) => (
            <ConversationGroup
              key={group.key}
              group={group}
              expanded={expanded.has(group.key)}
              active={group.key === props.activeChatProjectTarget}
              loading={loading}
              menuOpen={menu?.kind === 'project' && menu.id === group.key}
              header={
                group.project && projectRename?.id === group.key ? (
                  <InlineForm
                    className="project-inline-form project-rename-form"
                    label={`Rename ${group.name}`}
                    value={projectRename.text}
                    error={projectRename.error}
                    disabled={formDisabled}
                    onChange={(text) => setProjectRename((form) => (form ? { ...form, text } : form))}
                    onSubmit={submitProjectRename}
                    onCancel={() => setProjectRename(null)}
                  />
                ) : null
              }
              onToggle={() => toggleGroup(group.key)}
              onMenu={(trigger) => toggleMenu('project', group.key, trigger)}
              onNewChat={() => {
                changeExpanded((set) => set.add(group.key));
                props.onSelectProjectTarget(group.key);
                props.onNewChat();
              }}
            >
              <ConversationGroupList
                conversations={group.conversations}
                limit={ownEntry(rowLimits, group.key) ?? FIRST_ROWS}
                drawn={budgetOf(group.key)}
                loading={loading}
                onLoadMore={() =>
                  setRowLimits((limits) => ({
                    ...limits,
                    [group.key]: (ownEntry(limits, group.key) ?? FIRST_ROWS) + MORE_ROWS,
                  }))
                }
                renderRow={(conversation) =>
                  conversationRename?.id === conversation.id ? (
                    <div className="conversation-row" key={conversation.id}>
                      <InlineForm
                        className="project-inline-form project-rename-form"
                        label={`Rename ${conversation.title}`}
                        value={conversationRename.text}
                        error={conversationRename.error}
                        disabled={formDisabled}
                        onChange={(text) =>
                          setConversationRename((form) => (form ? { ...form, text } : form))
                        }
                        onSubmit={submitConversationRename}
                        onCancel={() => setConversationRename(null)}
                      />
                    </div>
                  ) : (
                    <ConversationRow
                      key={conversation.id}
                      conversation={conversation}
                      active={conversation.id === props.activeChatConversationId}
                      status={sidebarStatusOf(
                        conversation.id,
                        props.conversationIdToKey,
                        props.conversationSidebarStatuses,
                      )}
                      loading={loading}
                      menuOpen={menu?.kind === 'conversation' && menu.id === conversation.id}
                      onOpen={openConversation}
                      onMenu={openConversationMenu}
                    />
                  )
                }
              />
            </ConversationGroup>
          ))
        )}
      </div>
      {menu && (
        <ConversationContextMenu
          menu={menu}
          projectCount={chatProjects.length}
          onClose={closeMenu}
          setMenu={setMenu}
        >
          {menu.kind === 'project' ? (
            <>
              <MenuItem
                onClick={() => {
                  closeMenu();
                  changeExpanded((set) => set.add(menu.id));
                  setProjectRename({ id: menu.id, text: menuProject?.name ?? '', error: '' });
                }}
              >
                Rename
              </MenuItem>
              <MenuItem
                danger
                onClick={() => {
                  closeMenu();
                  if (menuProject) setDeletingProject(menuProject);
                }}
              >
                Delete
              </MenuItem>
            </>
          ) : (
            <>
              <MenuItem
                onClick={() => {
                  closeMenu();
                  setConversationRename({ id: menu.id, text: menuConversation?.title ?? '', error: '' });
                }}
              >
                Rename
              </MenuItem>
              <div className="conversation-menu-separator" role="separator" />
              <div className="conversation-menu-label">Move to project</div>
              <MenuItem
                disabled={(menuConversation?.project_id ?? null) === null}
                onClick={() => {
                  closeMenu();
                  quietly(() => props.onMoveConversation(menu.id, null));
                }}
              >
                Conversations
              </MenuItem>
              {sortedProjects.map((project) => (
                <MenuItem
                  key={project.id}
                  disabled={menuConversation?.project_id === project.id}
                  onClick={() => {
                    closeMenu();
                    quietly(() => props.onMoveConversation(menu.id, project.id));
                  }}
                >
                  {project.name}
                </MenuItem>
              ))}
              <div className="conversation-menu-separator" role="separator" />
              <MenuItem
                danger
                onClick={() => {
                  closeMenu();
                  setDeletingConversation(menu.id);
                }}
              >
                Delete
              </MenuItem>
            </>
          )}
        </ConversationContextMenu>
      )}
      {deletingProject && (
        <ConfirmDialog
          label="Confirm delete project"
          heading="Delete project?"
          closeLabel="Close delete project confirmation"
          text={`\u201c${deletingProject.name}\u201d will be deleted. Its chats will move back to Conversations.`}
          busy={isBusy}
          onCancel={() => setDeletingProject(null)}
          onConfirm={() => {
            const id = deletingProject.id;
            setDeletingProject(null);
            quietly(() => props.onDeleteProject(id));
          }}
        />
      )}
      {deletingConversation !== null && (
        <ConfirmDialog
          label="Confirm delete chat"
          heading="Delete chat?"
          closeLabel="Close delete confirmation"
          text="This cannot be undone."
          busy={isBusy}
          onCancel={() => setDeletingConversation(null)}
          onConfirm={() => {
            const id = deletingConversation;
            setDeletingConversation(null);
            quietly(() => props.onDeleteConversation(id));
          }}
        />
      )}
    </div>
  );
}

interface ConversationGroupProps {
  group: ConversationGroupModel;
  expanded: boolean;
  active: boolean;
  loading: boolean;
  menuOpen: boolean;
  header: ReactNode;
  onToggle: () => void;
  onMenu: (trigger: HTMLElement) => void;
  onNewChat: () => void;
  children: ReactNode;
}

function ConversationGroup(props: ConversationGroupProps) {
  const { group } = props;
  return (
    <div className="conversation-group">
      {props.header ?? (
        <div className="conversation-group-header">
          <button
            type="button"
            className={`conversation-group-button${props.active ? ' active' : ''}`}
            aria-expanded={props.expanded}
            disabled={props.loading}
            onClick={props.onToggle}
          >
            {props.expanded ? <ChevronDown /> : <ChevronRight />}
            <span className="conversation-group-name">{group.name}</span>
          </button>
          {group.project && (
            <div className="conversation-group-menu-root">
              <button
                type="button"
                className="conversation-menu-trigger"
                aria-label={`${group.name} options`}
                aria-haspopup="menu"
                aria-expanded={props.menuOpen}
                disabled={props.loading}
                onClick={(event) => props.onMenu(event.currentTarget)}
              >
                <MoreIcon />
              </button>
            </div>
          )}
          <button
            type="button"
            className="conversation-compose-trigger"
            aria-label={`New chat in ${group.name}`}
            title={`New chat in ${group.name}`}
            onClick={props.onNewChat}
          >
            <ComposeIcon />
          </button>
        </div>
      )}
      {props.expanded && props.children}
    </div>
  );
}

interface ConversationGroupListProps {
  conversations: readonly ChatConversationSummary[];
  limit: number;
  /** How many of the rows within the limit are drawn so far. */
  drawn: number;
  loading: boolean;
  onLoadMore: () => void;
  renderRow: (conversation: ChatConversationSummary) => ReactNode;
}

function ConversationGroupList({
  conversations,
  limit,
  drawn,
  loading,
  onLoadMore,
  renderRow,
}: ConversationGroupListProps) {
  if (conversations.length === 0) {
    return (
      <div className="conversation-group-list">
        <p className="conversation-group-empty">No chats.</p>
      </div>
    );
  }
  return (
    <div className="conversation-group-list">
      {conversations.slice(0, Math.min(limit, drawn)).map(renderRow)}
      {conversations.length > limit && (
        <button type="button" className="conversation-load-more" disabled={loading} onClick={onLoadMore}>
          Load more
        </button>
      )}
    </div>
  );
}

interface ConversationRowProps {
  conversation: ChatConversationSummary;
  active: boolean;
  status: SidebarStatus | null;
  loading: boolean;
  menuOpen: boolean;
  onOpen: (id: string) => unknown;
  onMenu: (id: string, trigger: HTMLElement) => void;
}

const ConversationRow = memo(function ConversationRow({
  conversation,
  active,
  status,
  loading,
  menuOpen,
  onOpen,
  onMenu,
}: ConversationRowProps) {
  const title = conversation.title === '' ? 'New chat' : conversation.title;
  return (
    <div className={`conversation-row${active ? ' active' : ''}`} data-conversation-id={conversation.id}>
      <button
        type="button"
        className="conversation-item"
        aria-current={active ? 'page' : undefined}
        title={conversation.title}
        disabled={loading}
        onClick={() => onOpen(conversation.id)}
      >
        <span className="conversation-title-row">
          <span className="conversation-title">{title}</span>
          <ConversationStatusBadge status={status} />
        </span>
        <span className="conversation-date">{rowDate(conversation.updated_at)}</span>
      </button>
      <div className="conversation-row-menu-root">
        <button
          type="button"
          className="conversation-menu-trigger"
          aria-label={`${title} options`}
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onClick={(event) => onMenu(conversation.id, event.currentTarget)}
        >
          <MoreIcon />
        </button>
      </div>
    </div>
  );
});

const BADGES: Record<SidebarStatus, { label: string; title: string }> = {
  streaming: { label: 'Chat is streaming', title: 'Streaming' },
  error: { label: 'Chat has an error', title: 'Error' },
  'done-unread': { label: 'Chat has new completed response', title: 'New response' },
};

export function ConversationStatusBadge({ status }: { status: SidebarStatus | null }) {
  if (status === null) return null;
  const badge = BADGES[status];
  return (
    <span
      className={`conversation-status-indicator ${status}`}
      role="img"
      aria-label={badge.label}
      title={badge.title}
    >
      {status === 'error' ? <ErrorMark /> : null}
    </span>
  );
}

interface ContextMenuProps {
  menu: OpenMenu;
  projectCount: number;
  onClose: () => void;
  setMenu: (update: (menu: OpenMenu | null) => OpenMenu | null) => void;
  children: ReactNode;
}

function ConversationContextMenu({ menu, projectCount, onClose, setMenu, children }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement | null>(null);
  const { kind, trigger } = menu;

  useLayoutEffect(() => {
    const place = () =>
      setMenu((open) => (open ? { ...open, placement: placementOf(kind, trigger, projectCount) } : open));
    const press = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (ref.current?.contains(target) || trigger.contains(target))) return;
      onClose();
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('resize', place);
    document.addEventListener('scroll', place, true);
    document.addEventListener('pointerdown', press, true);
    document.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('resize', place);
      document.removeEventListener('scroll', place, true);
      document.removeEventListener('pointerdown', press, true);
      document.removeEventListener('keydown', key);
    };
  }, [kind, trigger, projectCount, onClose, setMenu]);

  const { placement } = menu;
  const classes = ['conversation-menu', 'conversation-menu--floating'];
  if (kind === 'project') classes.push('conversation-menu--project');
  if (placement.openUp) classes.push('open-up');
  return createPortal(
    <div
      ref={ref}
      className={classes.join(' ')}
      role="menu"
      style={{
        position: 'fixed',
        left: placement.left,
        top: placement.top,
        width: placement.width,
        transform: placement.openUp ? 'translateY(-100%)' : undefined,
      }}
    >
      {children}
    </div>,
    document.body,
  );
}

function MenuItem({
  children,
  onClick,
  disabled = false,
  danger = false,
}: {
  children: ReactNode;
  onClick: () => void;
  disabled?: boolean;
  danger?: boolean;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      className={`conversation-menu-item${danger ? ' danger' : ''}`}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

interface InlineFormProps {
  className: string;
  label: string;
  placeholder?: string;
  value: string;
  error: string;
  disabled: boolean;
  onChange: (value: string) => void;
  onSubmit: (event: FormEvent) => void;
  onCancel: () => void;
}

function InlineForm(props: InlineFormProps) {
  const input = useRef<HTMLInputElement | null>(null);
  useEffect(() => input.current?.focus(), []);
  return (
    <form className={props.className} onSubmit={props.onSubmit}>
      <div className="project-inline-row">
        <input
          ref={input}
          aria-label={props.label}
          placeholder={props.placeholder}
          value={props.value}
          disabled={props.disabled}
          onChange={(event) => props.onChange(event.target.value)}
        />
        <button type="submit" className="project-inline-button" aria-label="Save" disabled={props.disabled}>
          <CheckIcon />
        </button>
        <button type="button" className="project-inline-button" aria-label="Cancel" onClick={props.onCancel}>
          <CrossIcon />
        </button>
      </div>
      {props.error !== '' && (
        <p className="project-inline-error" role="alert">
          {props.error}
        </p>
      )}
    </form>
  );
}

interface ConfirmDialogProps {
  label: string;
  heading: string;
  closeLabel: string;
  text: string;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

function ConfirmDialog(props: ConfirmDialogProps) {
  const cancel = useRef<HTMLButtonElement | null>(null);
  return (
    <ModalSurface
      label={props.label}
      backdropClassName="modal-backdrop sidebar-confirm-backdrop"
      className="sidebar-confirm-dialog"
      onBackdropClick={props.onCancel}
      onEscape={props.onCancel}
      initialFocus={cancel}
    >
      <header className="sidebar-confirm-header">
        <h2>{props.heading}</h2>
        <button
          type="button"
          className="sidebar-confirm-close"
          aria-label={props.closeLabel}
          onClick={props.onCancel}
        >
          x
        </button>
      </header>
      <p>{props.text}</p>
      <div className="sidebar-confirm-actions">
        <button ref={cancel} type="button" onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" className="danger" disabled={props.busy} onClick={props.onConfirm}>
          Delete
        </button>
      </div>
    </ModalSurface>
  );
}
