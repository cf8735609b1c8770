// The signed-in window: sidebar with rail and profile area, the main area with
// the routed content, and the right-hand pane with its resizable width.
import {
  createContext,
  useEffect,
  useRef,
  type CSSProperties,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import { Outlet } from 'react-router-dom';
import { ConnectionLostBanner, type StreamConnectionStatus } from '../chat';
import { ApplicationRail } from './ApplicationRail';
import type { CurrentUser } from '../auth';
import type { EmailComposerState } from '../chat';
import { PanelCloseIcon } from '../components/Icons';
import {
  CHAT_SIDEBAR_MIN_WIDTH,
  CHAT_SIDEBAR_PANE,
  DOCUMENT_READER_PANE,
  SIDEBAR_RAIL_WIDTH,
} from './paneWidths';
import { ProfileArea } from './ProfileArea';
import { useResizableWidth } from '../components/resizableWidth';
import type { RouteContext } from './routeContext';
import { PinnedApplicationView, type DocumentReaderState, type PinnedApplication } from '../knowledge';
import type { Theme } from './theme';
import { BrandMark } from '../components/WindowFrame';
import './appWindow.css';

const DASHBOARD_PREFIX = '/dashboard/';

/** The file areas' screens read the signed-in user from here. */
export const CurrentUserContext = createContext<CurrentUser | null>(null);

/** The id a dashboard path names, or none; a malformed escape names nothing that exists. */
export function dashboardIdOf(pathname: string): string | null {
  if (!pathname.startsWith(DASHBOARD_PREFIX) || pathname.length <= DASHBOARD_PREFIX.length) return null;
  const rest = pathname.slice(DASHBOARD_PREFIX.length);
  try {
    return decodeURIComponent(rest);
  } catch {
    return rest;
  }
}

export const dashboardPath = (id: string) => `${DASHBOARD_PREFIX}${encodeURIComponent(id)}`;

export interface AppWindowProps {
  pathname: string;
  navigate: (path: string, options?: { replace?: boolean }) => void;
  routeContext: RouteContext;
  currentUser: CurrentUser | null;
  userName: string;
  serviceRoot: string | null;
  role: string;
  busy: boolean;
  theme: Theme;
  onToggleTheme: () => void;
  onOpenSettings: () => void;
  onLogout: () => void;
  applications: readonly PinnedApplication[];
  onRemoveApplication: (id: string) => void;
  documentReader: DocumentReaderState;
  onCloseDocumentReader: () => void;
  composer: EmailComposerState;
  onCloseComposer: () => void;
  /** The connection the banner shows: a running turn's, else the application's. */
  connectionStatus?: StreamConnectionStatus;
  /** The projects and conversations of the chat page. */
  chatSidebar?: ReactNode;
  /** The document reader, drawn in the right-hand pane unless the composer takes it. */
  readerPane?: (open: boolean, startResize: (event: ReactPointerEvent<HTMLDivElement>) => void) => ReactNode;
  /** The e-mail composer, shown in the right-hand pane while open. */
  composerPane?: (startResize: (event: ReactPointerEvent<HTMLDivElement>) => void) => ReactNode;
  children?: ReactNode;
}

export function AppWindow(props: AppWindowProps) {
  const { pathname, navigate, applications, documentReader, composer } = props;
  const windowRef = useRef<HTMLElement | null>(null);

  const dashboardId = dashboardIdOf(pathname);
  const openApplication =
    dashboardId === null
      ? null
      : (applications.find((application) => application.id === dashboardId) ?? null);
  const unknownDashboard = dashboardId !== null && openApplication === null;

  useEffect(() => {
    if (unknownDashboard) navigate('/chat', { replace: true });
  }, [unknownDashboard, navigate]);

  const onFiles = pathname === '/files';
  const onAdmin = pathname === '/admin';
  const railMode = openApplication !== null || onFiles || onAdmin;
  const chatRoute = openApplication === null && !onFiles && !onAdmin;
  const composerOpen = chatRoute && composer.status !== 'closed';
  const readerOpen = chatRoute && !composerOpen && documentReader.status !== 'closed';
  const rightPaneOpen = composerOpen || readerOpen;

  const sidebar = useResizableWidth(CHAT_SIDEBAR_PANE, windowRef);
  const rightPane = useResizableWidth(DOCUMENT_READER_PANE, windowRef, rightPaneOpen);

  const style = {
    '--active-sidebar-width': `${railMode ? SIDEBAR_RAIL_WIDTH : sidebar.width}px`,
    '--chat-sidebar-width': `${sidebar.width}px`,
    '--chat-sidebar-min-width': `${CHAT_SIDEBAR_MIN_WIDTH}px`,
    '--sidebar-rail-width': `${SIDEBAR_RAIL_WIDTH}px`,
    '--document-reader-width': `${rightPane.width}px`,
  } as CSSProperties;

  const classes = ['app-window'];
  if (onFiles) classes.push('files-route');
  if (onAdmin) classes.push('admin-route');
  if (rightPaneOpen) classes.push('document-reader-open');
  if (sidebar.resizing) classes.push('sidebar-resizing');
  if (rightPane.resizing) classes.push('document-reader-resizing');

  const openApplicationById = (id: string) => {
    props.onCloseDocumentReader();
    navigate(dashboardPath(id));
  };

  let main: ReactNode;
  if (openApplication) {
    main = (
      <PinnedApplicationView
        key={openApplication.id}
        accessToken={props.routeContext.accessToken}
        application={openApplication}
        knowledgeEvent={props.routeContext.knowledgeEvent}
        knowledgeEvents={props.routeContext.knowledgeEvents}
        onClose={() => navigate('/chat')}
        onOpenChatConversation={props.routeContext.openChatConversation}
      />
    );
  } else if (onFiles || onAdmin) {
    main = (
      <section className="page-panel" aria-label={onFiles ? 'File browser workspace' : 'Admin workspace'}>
        <Outlet context={props.routeContext} />
      </section>
    );
  } else {
    main = (
      <div className="chat-workspace">
        <section className="chat-panel" aria-label="Chat workspace">
          <Outlet context={props.routeContext} />
        </section>
        <div className={`right-pane${rightPaneOpen ? ' right-pane--open' : ''}`}>
          {composerOpen && props.composerPane?.(rightPane.startResize)}
          {!composerOpen && props.readerPane?.(readerOpen, rightPane.startResize)}
        </div>
      </div>
    );
  }

  return (
    <CurrentUserContext.Provider value={props.currentUser}>
      <section
        ref={windowRef}
        className={classes.join(' ')}
        aria-label="Murtavine intelligence hub"
        style={style}
      >
        {rightPaneOpen && (
          <div className="active-chat-toolbar" role="toolbar" aria-label="Chat tools">
            <button
              type="button"
              className="active-chat-toolbar-button"
              aria-label={composerOpen ? 'Close email composer' : 'Collapse document reader'}
              onClick={composerOpen ? props.onCloseComposer : props.onCloseDocumentReader}
            >
              <PanelCloseIcon size={16} />
            </button>
          </div>
        )}
        <aside
          className={`sidebar ${railMode ? 'sidebar--rail' : 'sidebar--chat'} sidebar--with-apps`}
          aria-label="Primary navigation"
        >
          <div className="brand-row">
            <BrandMark />
          </div>
          <ApplicationRail
            pathname={pathname}
            applications={applications}
            openApplicationId={openApplication?.id ?? null}
            onNavigate={(path) => navigate(path)}
            onOpenApplication={openApplicationById}
            onRemoveApplication={props.onRemoveApplication}
          />
          {chatRoute && <div className="sidebar-chat-section">{props.chatSidebar}</div>}
          <div
            className="sidebar-resize"
            role="separator"
            aria-orientation="vertical"
            aria-label="Resize sidebar"
            onPointerDown={sidebar.startResize}
          />
          <ProfileArea
            userName={props.userName}
            serviceRoot={props.serviceRoot}
            role={props.role}
            theme={props.theme}
            busy={props.busy}
            onToggleTheme={props.onToggleTheme}
            onUserManagement={() => navigate('/admin')}
            onSettings={props.onOpenSettings}
            onLogout={props.onLogout}
          />
        </aside>
        <main className="app-main">
          <ConnectionLostBanner status={props.connectionStatus ?? null} />
          {main}
        </main>
      </section>
      {props.children}
    </CurrentUserContext.Provider>
  );
}
