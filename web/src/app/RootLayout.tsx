// The root layout: holds the session controller and follows the session with
// the theme and window size mode. What only a signed-in window needs lives in
// the signed-in chunk, so the connect and sign-in screens start without it;
// so does the router, which draws only the registration form and the signed-in window.
import { Suspense, use, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { AuthGate } from './AuthGate';
import { lazyNamed, loadSignedInParts } from './lazyScreens';
import type { Navigation, Place } from './navigation';
import { FrameContext } from './frameContext';
import { useAuthController } from '../auth';
import type { SettingsTabId } from '../settings';
import { UpdateBanner, useAutoUpdate } from '../updates';
import { SESSION_SOCKETS } from './socketOpeners';
import { useSessionSockets } from './useSessionSockets';
import { endSessionState, NO_RESETS, type SessionResets } from './sessionResets';
import { applyTheme, flipTheme, readStoredTheme, type Theme } from './theme';
import { chooseWindowSizeMode, createWindowSizeModeSwitcher } from './windowSizeMode';

// The signed-in window comes as one chunk of its own, fetched once a session exists.
const SignedInSession = lazyNamed(loadSignedInParts, 'SignedInSession');

/** Content drawn by the router, once its chunk is here. */
function Routed({ navigation, children }: { navigation: Navigation; children?: ReactNode }) {
  const { router, RoutedContent } = use(navigation.load());
  return <RoutedContent router={router}>{children}</RoutedContent>;
}

export function RootLayout({ navigation, place: location }: { navigation: Navigation; place: Place }) {
  const [busy, setBusy] = useState(false);
  const [appError, setAppError] = useState('');
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsFirstTab, setSettingsFirstTab] = useState<SettingsTabId>('account');
  const { autoUpdate, autoUpdateError, onRestartForUpdate } = useAutoUpdate();
  const [theme, setTheme] = useState<Theme>(readStoredTheme);
  const resets = useRef<SessionResets>(NO_RESETS);

  const { navigate } = navigation;

  // Fetched once the first screen is painted (the frame after it), so that the
  // first navigation finds it here and the paint does not wait for it.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => navigation.load().catch(() => undefined));
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [navigation]);

  const onSessionCleared = useCallback(() => endSessionState(resets), []);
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
  });
  const { configuredBaseUrl, authReady, isLoggedIn } = auth;
  // One record of openers for the page's life: a new one would reopen the sockets on every drawing.
  const sessionSockets = useSessionSockets(
    auth.accessToken,
    isLoggedIn ? configuredBaseUrl : null,
    SESSION_SOCKETS,
  );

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
        registerForm={() => (
          <Suspense fallback={null}>
            <Routed navigation={navigation} />
          </Suspense>
        )}
        signedInWindow={() => (
          <Suspense fallback={null}>
            <Routed navigation={navigation}>
              <SignedInSession
                auth={auth}
                sessionSockets={sessionSockets}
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
            </Routed>
          </Suspense>
        )}
      />
    </FrameContext.Provider>
  );
}
