// The route table and the router: hash routing on the desktop, so the page
// served from the program's assets never changes; history routing in a browser.
import { createBrowserRouter, createHashRouter, Navigate, Outlet, type RouteObject } from 'react-router-dom';
import { AdminSettings } from '../admin';
import { RegisterPage } from '../auth';
import { ChatView } from '../chat';
import { FileBrowserPage, FileDropScreen } from '../knowledge';
import { GoogleCallbackPage } from '../settings';
import { useFrame, useRouteContext } from './routeContext';
import { RootLayout } from './RootLayout';
import { RouteErrorScreen } from './RouteErrorScreen';
import { isDesktopRuntime } from '../platform';
import './features';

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

export function createRouteTable(): RouteObject[] {
  return [
    {
      path: '/',
      element: <RootLayout />,
      errorElement: <RouteErrorScreen />,
      children: [
        { index: true, element: <ChatView /> },
        { path: 'chat', element: <ChatView /> },
        { path: 'dashboard/:dashboardId', element: <ChatView /> },
        { path: 'files', element: <FilesRoute /> },
        { path: 'register', element: <RegisterRoute /> },
        {
          element: <SessionGuard />,
          children: [
            { path: 'settings', element: <ChatView /> },
            { path: 'admin', element: <AdminSettings /> },
            { path: 'file-drop', element: <FileDropRoute /> },
            { path: 'oauth/google/callback', element: <GoogleCallbackPage /> },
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
