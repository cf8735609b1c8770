// The floating menus of projects and conversations: the frame that follows
// its trigger and closes on Escape or a press elsewhere, and the choices of
// each (rename, move to a project, delete).
import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import type { MenuKind, OpenMenu } from './sectionState';
import { placeMenu } from './sidebarModel';
import type { ChatConversationSummary, ChatProject } from './types';

export const placementOf = (kind: MenuKind, trigger: HTMLElement, projectCount: number) =>
  placeMenu(kind, trigger.getBoundingClientRect(), projectCount, {
    width: window.innerWidth,
    height: window.innerHeight,
  });

interface FloatingMenuProps {
  menu: OpenMenu;
  projectCount: number;
  onClose: () => void;
  setMenu: (update: (menu: OpenMenu | null) => OpenMenu | null) => void;
  children: ReactNode;
}

export function FloatingMenu({ menu, projectCount, onClose, setMenu, children }: FloatingMenuProps) {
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

export function ProjectMenuItems({ onRename, onDelete }: { onRename: () => void; onDelete: () => void }) {
  return (
    <>
      <MenuItem onClick={onRename}>Rename</MenuItem>
      <MenuItem danger onClick={onDelete}>
        Delete
      </MenuItem>
    </>
  );
}

export interface ConversationMenuItemsProps {
  conversation: ChatConversationSummary | undefined;
  /** The projects in the list's order. */
  projects: readonly ChatProject[];
  onRename: () => void;
  /** null moves the chat back to "Conversations". */
  onMove: (projectId: string | null) => void;
  onDelete: () => void;
}

export function ConversationMenuItems({
  conversation,
  projects,
  onRename,
  onMove,
  onDelete,
}: ConversationMenuItemsProps) {
  return (
    <>
      <MenuItem onClick={onRename}>Rename</MenuItem>
      <div className="conversation-menu-separator" role="separator" />
      <div className="conversation-menu-label">Move to project</div>
      <MenuItem disabled={(conversation?.project_id ?? null) === null} onClick={() => onMove(null)}>
        Conversations
      </MenuItem>
      {projects.map((project) => (
        <MenuItem
          key={project.id}
          disabled={conversation?.project_id === project.id}
          onClick={() => onMove(project.id)}
        >
          {project.name}
        </MenuItem>
      ))}
      <div className="conversation-menu-separator" role="separator" />
      <MenuItem danger onClick={onDelete}>
        Delete
      </MenuItem>
    </>
  );
}
