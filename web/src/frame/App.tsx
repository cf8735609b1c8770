// The page start until the application frame (routes, root layout, session
// gate) arrives: it holds the authentication controller and shows the
// connect, sign-in and registration screens or a minimal signed-in view.
import { useCallback, useState } from 'react';
import { BrowserRouter, useLocation, useNavigate } from 'react-router-dom';
import { ConnectScreen, LoginModal, RegisterPage, SignInScreen } from './authScreens';
import { useAuthController } from './useAuthController';

function noop() {}

function Frame() {
  const location = useLocation();
  const routerNavigate = useNavigate();
  const [busy, setBusy] = useState(false);
  const [appError, setAppError] = useState('');
  const navigate = useCallback(
    (path: string, options?: { replace?: boolean }) => {
      void routerNavigate(path, { replace: options?.replace ?? false });
    },
    [routerNavigate],
  );
  const auth = useAuthController({
    navigate,
    locationSearch: location.search,
    isRegisterRoute: location.pathname === '/register',
    setBusy,
    setAppError,
    onSessionCleared: noop,
    onBaseUrlEditing: () => navigate('/', { replace: true }),
  });

  let content;
  if (auth.configuredBaseUrl === null || auth.authScreenStep !== 'signin') {
    content = <ConnectScreen auth={auth} busy={busy} />;
  } else if (auth.isLoggedIn) {
    content = (
      <main className="workspace-start" aria-label="Workspace">
        <p>
          Signed in as <strong>{auth.currentUserName}</strong>
        </p>
        <button type="button" onClick={() => void auth.logout()} disabled={busy}>
          Sign out
        </button>
        <LoginModal auth={auth} busy={busy} />
      </main>
    );
  } else if (location.pathname === '/register') {
    content = <RegisterPage auth={auth} busy={busy} navigate={navigate} />;
  } else {
    content = <SignInScreen auth={auth} busy={busy} />;
  }

  return (
    <>
      {appError !== '' && (
        <div className="app-error" role="alert">
          {appError}
        </div>
      )}
      {content}
    </>
  );
}

export function App() {
  return (
    <BrowserRouter>
      <Frame />
    </BrowserRouter>
  );
}
