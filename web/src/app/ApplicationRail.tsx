// The column of application buttons: chats, files and the pinned applications.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { FolderIcon, MessageIcon, TrashIcon } from '../components/Icons';
import { SidebarIcon, type PinnedApplication } from '../knowledge';

const MENU_OFFSET_X = 8;

interface MenuState {
  application: PinnedApplication;
  x: number;
  y: number;
}

export function ApplicationRail({
  pathname,
  applications,
  openApplicationId,
  onNavigate,
  onOpenApplication,
  onRemoveApplication,
}: {
  pathname: string;
  applications: readonly PinnedApplication[];
  openApplicationId: string | null;
  onNavigate: (path: string) => void;
  onOpenApplication: (id: string) => void;
  onRemoveApplication: (id: string) => void;
}) {
  const [menu, setMenu] = useState<MenuState | null>(null);
  const menuRef = useRef<HTMLDivElement | null>(null);
  const onFilesOrAdmin = pathname === '/files' || pathname === '/admin';
  const chatsPressed = !onFilesOrAdmin;
  const filesActive = pathname === '/files';

  useEffect(() => {
    if (!menu) return undefined;
    const onPointerDown = (event: PointerEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) setMenu(null);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setMenu(null);
    };
    document.addEventListener('pointerdown', onPointerDown);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [menu]);

  const openMenu = (event: ReactMouseEvent, application: PinnedApplication) => {
    event.preventDefault();
    setMenu({ application, x: event.clientX + MENU_OFFSET_X, y: event.clientY });
  };

  return (
    <nav className="sidebar-app-section" aria-label="Application Rail">
      <div className="sidebar-app-list">
        <button
          type="button"
          className={`sidebar-app-item${chatsPressed && openApplicationId === null ? ' active' : ''}`}
          aria-label="Show chats"
          aria-pressed={chatsPressed}
          title="Chats"
          onClick={() => onNavigate('/chat')}
        >
          <MessageIcon size={17} />
        </button>
        <button
          type="button"
          className={`sidebar-app-item${filesActive ? ' active' : ''}`}
          aria-label="Show files"
          aria-pressed={filesActive}
          title="Files"
          onClick={() => onNavigate('/files')}
        >
          <FolderIcon size={17} />
        </button>
        {applications.length > 0 && <div className="sidebar-app-separator" role="separator" />}
        {applications.map((application) => (
          <button
            key={application.id}
            type="button"
            className={`sidebar-app-item${application.id === openApplicationId ? ' active' : ''}`}
            aria-label={`Open ${application.title}`}
            title={application.title}
            onClick={() => onOpenApplication(application.id)}
            onContextMenu={(event) => openMenu(event, application)}
          >
            <span className="sidebar-app-icon">
              <SidebarIcon icon={application.icon} size={16} strokeWidth={1.85} />
            </span>
            <span className="sidebar-app-title">{application.title}</span>
          </button>
        ))}
      </div>
      {menu && (
        <div
          ref={menuRef}
          className="sidebar-app-menu"
          role="menu"
          aria-label={`${menu.application.title} actions`}
          style={{ left: menu.x, top: menu.y }}
        >
          <button
            type="button"
            role="menuitem"
            className="sidebar-app-menu-item"
            onClick={() => {
              const { id } = menu.application;
              setMenu(null);
              onRemoveApplication(id);
            }}
          >
            <TrashIcon size={14} />
            Delete
          </button>
        </div>
      )}
    </nav>
  );
}
