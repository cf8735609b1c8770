// The root layout: holds the session controller and follows the session with
// the theme and window size mode. What only a signed-in window needs lives in
// the signed-in chunk, so the connect and sign-in screens start without it.
import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { AuthGate } from './AuthGate';
import { lazyNamed, loadSignedInParts } from './lazyScreens';
import { FrameContext } from './routeContext';
import { useAuthController, type SocketOpeners } from '../auth';
import { openChatSessionSocket } from '../chat';
import { openKnowledgeEventSocket } from '../knowledge';
import type { SettingsTabId } from '../settings';
import { UpdateBanner, useAutoUpdate } from '../updates';
import { NO_RESETS, runSessionResets, type SessionResets } from './sessionResets';
import { applyTheme, flipTheme, readStoredTheme, type Theme } from './theme';
import { chooseWindowSizeMode, createWindowSizeModeSwitcher } from './windowSizeMode';

// One record for the page's life: a new one would reopen the sockets on every drawing.
const SOCKETS: SocketOpeners = { openKnowledgeEventSocket, openChatSessionSocket };

// The signed-in window comes as one chunk of its own, fetched once a session exists.
const SignedInSession = lazyNamed(loadSignedInParts, 'SignedInSession');

export function RootLayout() {
  const location = useLocation();
  const routerNavigate = useNavigate();
  const [busy, setBusy] = useState(false);
  const [appError, setAppError] = useState('');
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsFirstTab, setSettingsFirstTab] = useState<SettingsTabId>('account');
  const { autoUpdate, autoUpdateError, onRestartForUpdate } = useAutoUpdate();
  const [theme, setTheme] = useState<Theme>(readStoredTheme);
  const resets = useRef<SessionResets>(NO_RESETS);

  const navigate = useCallback(
    (path: string, options?: { replace?: boolean }) => {
      void routerNavigate(path, { replace: options?.replace ?? false });
    },
    [routerNavigate],
  );

  const onSessionCleared = useCallback(() => runSessionResets(resets.current), []);
  const onBaseUrlEditing = useCallback(() => {
    resets.current.resetDocumentReader();
    navigate('/', { replace: true });
  }, [navigate]);

  const auth = useAuthController({
    navigate,
    locationSearch: location.search,
    isRegisterRoute: location.pathname === '/register',
    setBusy,
    setAppError,
    onSessionCleared,
    onBaseUrlEditing,
    sockets: SOCKETS,
  });
  const { configuredBaseUrl, authReady, isLoggedIn } = auth;

  useEffect(() => applyTheme(theme), [theme]);

  const sizeModes = useRef<ReturnType<typeof createWindowSizeModeSwitcher> | null>(null);
  useEffect(() => {
    sizeModes.current ??= createWindowSizeModeSwitcher();
    void sizeModes.current.choose(chooseWindowSizeMode({ authReady, configuredBaseUrl, isLoggedIn }));
  }, [authReady, configuredBaseUrl, isLoggedIn]);

  const openSettings = useCallback((tab?: SettingsTabId) => {
    setSettingsFirstTab(tab ?? 'account');
    setSettingsOpen(true);
  }, []);

  const closeSettings = useCallback(() => {
    setSettingsOpen(false);
    if (location.pathname === '/settings') navigate('/');
  }, [location.pathname, navigate]);

  const onToggleTheme = useCallback(() => setTheme(flipTheme), []);

  const frame = useMemo(() => ({ auth, busy, navigate }), [auth, busy, navigate]);
  const banner = (
    <UpdateBanner
      autoUpdate={autoUpdate}
      autoUpdateError={autoUpdateError}
      onRestartForUpdate={onRestartForUpdate}
    />
  );
  const settingsShown = settingsOpen || location.pathname === '/settings';

  return (
    <FrameContext.Provider value={frame}>
      <AuthGate
        auth={auth}
        busy={busy}
        pathname={location.pathname}
        appError={appError}
        banner={banner}
        signedInWindow={() => (
          <Suspense fallback={null}>
            <SignedInSession
              auth={auth}
              busy={busy}
              setBusy={setBusy}
              appError={appError}
              setAppError={setAppError}
              navigate={navigate}
              pathname={location.pathname}
              theme={theme}
              onToggleTheme={onToggleTheme}
              openSettings={openSettings}
              settingsShown={settingsShown}
              settingsFirstTab={settingsFirstTab}
              onCloseSettings={closeSettings}
              banner={banner}
              resets={resets}
            />
          </Suspense>
        )}
      />
    </FrameContext.Provider>
  );
}
