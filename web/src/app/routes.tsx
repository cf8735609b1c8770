// The route table and the router: hash routing on the desktop, so the page
// served from the program's assets never changes; history routing in a browser.
// A chunk of its own: the connect and sign-in screens draw without it.
import { createContext, Suspense, useContext, type ReactNode } from 'react';
import {
  createBrowserRouter,
  createHashRouter,
  Navigate,
  Outlet,
  RouterProvider,
  useRouteError,
  type RouteObject,
} from 'react-router-dom';
import { loadAdminScreens } from '../admin';
import { RegisterPage } from '../auth';
import { loadChatScreens } from '../chat';
import { loadKnowledgeScreens } from '../knowledge';
import { loadSettingsScreens } from '../settings';
import { lazyNamed } from './lazyScreens';
import type { RoutedContentProps } from './navigation';
import { useFrame } from './frameContext';
import { useRouteContext } from './routeContext';
import { isDesktopRuntime } from '../platform';

// Each later screen is its own chunk, so the sign-in screens load only what they need.
const ChatView = lazyNamed(loadChatScreens, 'ChatView');
const FileBrowserPage = lazyNamed(loadKnowledgeScreens, 'FileBrowserPage');
const FileDropScreen = lazyNamed(loadKnowledgeScreens, 'FileDropScreen');
const AdminSettings = lazyNamed(loadAdminScreens, 'AdminSettings');
const GoogleCallbackPage = lazyNamed(loadSettingsScreens, 'GoogleCallbackPage');

// Quiet while a screen's chunk arrives: no text flashes up for the moment it takes.
function Screen({ children }: { children: ReactNode }) {
  return <Suspense fallback={null}>{children}</Suspense>;
}

function RegisterRoute() {
  const { auth, busy, navigate } = useFrame();
  return <RegisterPage auth={auth} busy={busy} navigate={navigate} />;
}

function FilesRoute() {
  const context = useRouteContext();
  return (
    <FileBrowserPage
      accessToken={context?.accessToken ?? null}
      knowledgeEvent={context?.knowledgeEvent ?? null}
      knowledgeEvents={context?.knowledgeEvents ?? null}
      currentUser={context?.currentUser ?? null}
    />
  );
}

function FileDropRoute() {
  const context = useRouteContext();
  return <FileDropScreen accessToken={context?.accessToken ?? null} />;
}

/**
 * Routed content is drawn only inside the signed-in window or the
 * registration frame, so a guarded route is never reached without a session.
 */
export function SessionGuard() {
  const context = useRouteContext();
  if (!context?.isLoggedIn) return null;
  return <Outlet context={context} />;
}

// What the root layout draws inside the router: the registration form or the signed-in window.
const RoutedSlot = createContext<ReactNode>(null);

function RoutedSlotContent() {
  return <>{useContext(RoutedSlot) ?? <Outlet />}</>;
}

/**
 * The error screen replaces the whole root layout, which sits outside the
 * router: a failure while drawing a route goes up to the layout's boundary.
 */
export function RethrowRouteError(): never {
  throw useRouteError();
}

/** Routed content drawn by the root layout; without children, the matched route's own screen. */
export function RoutedContent({ router, children }: RoutedContentProps) {
  return (
    <RoutedSlot.Provider value={children}>
      {/* Not in a transition: the layout around it moves in the same pass. */}
      <RouterProvider router={router} useTransitions={false} />
    </RoutedSlot.Provider>
  );
}

export function createRouteTable(): RouteObject[] {
  return [
    {
      path: '/',
      element: <RoutedSlotContent />,
      errorElement: <RethrowRouteError />,
      children: [
        {
          index: true,
          element: (
            <Screen>
              <ChatView />
            </Screen>
          ),
        },
        {
          path: 'chat',
          element: (
            <Screen>
              <ChatView />
            </Screen>
          ),
        },
        {
          path: 'dashboard/:dashboardId',
          element: (
            <Screen>
              <ChatView />
            </Screen>
          ),
        },
        {
          path: 'files',
          element: (
            <Screen>
              <FilesRoute />
            </Screen>
          ),
        },
        { path: 'register', element: <RegisterRoute /> },
        {
          element: <SessionGuard />,
          children: [
            {
              path: 'settings',
              element: (
                <Screen>
                  <ChatView />
                </Screen>
              ),
            },
            {
              path: 'admin',
              element: (
                <Screen>
                  <AdminSettings />
                </Screen>
              ),
            },
            {
              path: 'file-drop',
              element: (
                <Screen>
                  <FileDropRoute />
                </Screen>
              ),
            },
            {
              path: 'oauth/google/callback',
              element: (
                <Screen>
                  <GoogleCallbackPage />
                </Screen>
              ),
            },
          ],
        },
        { path: '*', element: <Navigate to="/" replace /> },
      ],
    },
  ];
}

export function createAppRouter(routes: RouteObject[] = createRouteTable()) {
  return isDesktopRuntime() ? createHashRouter(routes) : createBrowserRouter(routes);
}
