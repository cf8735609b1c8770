// The chat page's sidebar section: projects and their conversations, with
// floating menus, inline forms and the two delete confirmations. What each
// part draws lives in a file of its own; this one holds their state.
import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { formatAppError } from '../../platform';
import { ConversationGroup, ConversationGroupList } from './ConversationGroup';
import { ConversationRow } from './ConversationRow';
import { DeleteConfirmDialog } from './DeleteConfirmDialog';
import { InlineNameForm } from './InlineNameForm';
import {
  checkedName,
  isMenuOf,
  rowBudgets,
  rowLimitOf,
  toggledMenu,
  wantedRowCount,
  withError,
  withMoreRows,
  withoutRowLimit,
  withText,
  type Editing,
  type MenuKind,
  type NameForm,
  type OpenMenu,
  type RowLimits,
} from './sectionState';
import { groupConversations, readExpandedGroups, sidebarStatusOf, writeExpandedGroups } from './sidebarModel';
import { ConversationMenuItems, FloatingMenu, placementOf, ProjectMenuItems } from './SidebarMenus';
import { PlusIcon } from './SidebarIcons';
import type { ChatConversationSummary, ChatProject, ChatProjectTarget } from './types';
import './sidebar.css';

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

// Failures of a delete leave the list as it was and say nothing.
const quietly = (run: () => Promise<unknown> | void) => {
  try {
    void Promise.resolve(run()).catch(() => undefined);
  } catch {
    // As above: nothing to show.
  }
};

/** Checks the form's name and sends it; a failure stays in the form, and the form closes once it is done. */
async function submitName<F extends NameForm>(
  form: F | null,
  emptyError: string,
  send: (form: F, name: string) => Promise<unknown>,
  setForm: (update: (form: F | null) => F | null) => void,
): Promise<void> {
  if (!form) return;
  const checked = checkedName(form.text, emptyError);
  if ('error' in checked) {
    setForm(() => withError(form, checked.error));
    return;
  }
  try {
    await send(form, checked.name);
    setForm(() => null);
  } catch (failure) {
    setForm((current) => withError(current, formatAppError(failure)));
  }
}

export function ProjectConversationSection(props: ProjectConversationSectionProps) {
  const {
    chatConversations,
    chatProjects,
    isBusy,
    isLoadingChatHistory: loading,
    projectCreationRequestId,
  } = props;
  const [expanded, setExpanded] = useState<Set<string>>(readExpandedGroups);
  const [rowLimits, setRowLimits] = useState<RowLimits>({});
  const [create, setCreate] = useState<NameForm | null>(null);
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
    () => wantedRowCount(groups, expanded, rowLimits),
    [groups, expanded, rowLimits],
  );
  const [rowBudget, setRowBudget] = useState(FIRST_PAINT_ROWS);
  useEffect(() => {
    if (rowBudget >= wantedRows) return;
    const timer = setTimeout(() => setRowBudget((budget) => budget + ROW_SLICE), 0);
    return () => clearTimeout(timer);
  }, [rowBudget, wantedRows]);
  const budgets = rowBudgets(groups, expanded, rowLimits, rowBudget);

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
    if (!opening) setRowLimits((limits) => withoutRowLimit(limits, key));
  };

  // The form opens when a new request arrives, not for the one already made.
  const seenRequest = useRef(projectCreationRequestId);
  useEffect(() => {
    if (seenRequest.current === projectCreationRequestId) return;
    seenRequest.current = projectCreationRequestId;
    setCreate({ text: '', error: '' });
  }, [projectCreationRequestId]);

  // Rows keep their handlers across drawings, so a long list is not drawn again for each change.
  const propsRef = useRef(props);
  propsRef.current = props;
  const closeMenu = useCallback(() => setMenu(null), []);
  const toggleMenu = useCallback((kind: MenuKind, id: string, trigger: HTMLElement) => {
    const projectCount = propsRef.current.chatProjects.length;
    setMenu((open) =>
      toggledMenu(open, kind, id, () => ({
        kind,
        id,
        trigger,
        placement: placementOf(kind, trigger, projectCount),
      })),
    );
  }, []);
  const openConversation = useCallback((id: string) => propsRef.current.onOpenChatConversation(id), []);
  const openConversationMenu = useCallback(
    (id: string, trigger: HTMLElement) => toggleMenu('conversation', id, trigger),
    [toggleMenu],
  );

  const submitCreate = (event: FormEvent) => {
    event.preventDefault();
    return submitName(
      create,
      SIDEBAR_TEXTS.enterProjectName,
      (_, name) => props.onCreateProject(name),
      setCreate,
    );
  };
  const submitProjectRename = (event: FormEvent) => {
    event.preventDefault();
    return submitName(
      projectRename,
      SIDEBAR_TEXTS.enterProjectName,
      (form, name) => props.onRenameProject(form.id, name),
      setProjectRename,
    );
  };
  const submitConversationRename = (event: FormEvent) => {
    event.preventDefault();
    return submitName(
      conversationRename,
      SIDEBAR_TEXTS.enterConversationTitle,
      (form, title) => props.onRenameConversation(form.id, title),
      setConversationRename,
    );
  };

  const allEmpty = groups.every((group) => group.conversations.length === 0);
  const formDisabled = isBusy || loading;

  const menuConversation =
    menu?.kind === 'conversation' ? chatConversations.find((c) => c.id === menu.id) : undefined;
  const menuProject = menu?.kind === 'project' ? chatProjects.find((p) => p.id === menu.id) : undefined;
  /** A menu's choice closes the menu first. */
  const fromMenu = (action: () => void) => () => {
    closeMenu();
    action();
  };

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
      {create && (
        <InlineNameForm
          className="project-inline-form"
          label="New project name"
          placeholder="New project"
          value={create.text}
          error={create.error}
          disabled={formDisabled}
          onChange={(text) => setCreate((form) => withText(form, text))}
          onSubmit={submitCreate}
          onCancel={() => setCreate(null)}
        />
      )}
      <div className="conversation-list">
        {allEmpty && chatProjects.length === 0 && !create ? (
          <p className="conversation-empty">No chats yet.</p>
        ) : (
          groups.map((group) => (
            <ConversationGroup
              key={group.key}
              group={group}
              expanded={expanded.has(group.key)}
              active={group.key === props.activeChatProjectTarget}
              loading={loading}
              menuOpen={isMenuOf(menu, 'project', group.key)}
              header={
                group.project && projectRename?.id === group.key ? (
                  <InlineNameForm
                    className="project-inline-form project-rename-form"
                    label={`Rename ${group.name}`}
                    value={projectRename.text}
                    error={projectRename.error}
                    disabled={formDisabled}
                    onChange={(text) => setProjectRename((form) => withText(form, text))}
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
                limit={rowLimitOf(rowLimits, group.key)}
                drawn={budgets.get(group.key) ?? 0}
                loading={loading}
                onLoadMore={() => setRowLimits((limits) => withMoreRows(limits, group.key))}
                renderRow={(conversation) =>
                  conversationRename?.id === conversation.id ? (
                    <div className="conversation-row" key={conversation.id}>
                      <InlineNameForm
                        className="project-inline-form project-rename-form"
                        label={`Rename ${conversation.title}`}
                        value={conversationRename.text}
                        error={conversationRename.error}
                        disabled={formDisabled}
                        onChange={(text) => setConversationRename((form) => withText(form, text))}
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
                      menuOpen={isMenuOf(menu, 'conversation', conversation.id)}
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
        <FloatingMenu menu={menu} projectCount={chatProjects.length} onClose={closeMenu} setMenu={setMenu}>
          {menu.kind === 'project' ? (
            <ProjectMenuItems
              onRename={fromMenu(() => {
                changeExpanded((set) => set.add(menu.id));
                setProjectRename({ id: menu.id, text: menuProject?.name ?? '', error: '' });
              })}
              onDelete={fromMenu(() => {
                if (menuProject) setDeletingProject(menuProject);
              })}
            />
          ) : (
            <ConversationMenuItems
              conversation={menuConversation}
              projects={sortedProjects}
              onRename={fromMenu(() =>
                setConversationRename({ id: menu.id, text: menuConversation?.title ?? '', error: '' }),
              )}
              onMove={(projectId) => {
                closeMenu();
                quietly(() => props.onMoveConversation(menu.id, projectId));
              }}
              onDelete={fromMenu(() => setDeletingConversation(menu.id))}
            />
          )}
        </FloatingMenu>
      )}
      {deletingProject && (
        <DeleteConfirmDialog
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
        <DeleteConfirmDialog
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
