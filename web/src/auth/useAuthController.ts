// The session and the server address it belongs to. The sign-in and
// registration forms keep their own fields and reach the session through
// the narrow `formSession`.
import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import type { AuthResponse } from './authTypes';
import {
  createAuthFormsStore,
  type FormSession,
  type RegistrationRequest,
  type SignInRequest,
} from './authForms';
import { AUTH_TEXTS } from './authTexts';
import { authLogin, authLogout, authRegister, fetchAuthConfig } from './commands';
import { formatAuthError } from './errorText';
import { safeRedirectPath } from './redirect';
import { clearStoredBaseUrl, normalizeServerUrl, readStoredBaseUrl, setMurtavineBaseUrl } from '../platform';
import { writeStoredAuth } from './sessionStore';
import { makeTracer, since } from './trace';
import {
  defaultAuthRuntimeConfig,
  normalizeDomains,
  useServerAddress,
  withNormalizedDomains,
} from './useServerAddress';
import { useSession } from './useSession';

export type AuthScreenStep = 'connect' | 'checking_session' | 'signin';

export { defaultAuthRuntimeConfig, normalizeDomains };

/** A frame that never comes (a hidden page) must not stall a connect. */
const NEXT_FRAME_FALLBACK_MS = 100;

export interface AuthControllerInputs {
  navigate: (path: string, options?: { replace?: boolean }) => void;
  locationSearch: string;
  isRegisterRoute: boolean;
  setBusy: (busy: boolean) => void;
  setAppError: (text: string) => void;
  onSessionCleared: () => void;
  onBaseUrlEditing: () => void;
}

const trace = makeTracer('[auth-controller ');

export function waitForNextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof window === 'undefined' || typeof window.requestAnimationFrame !== 'function') {
      resolve();
      return;
    }
    const timer = setTimeout(resolve, NEXT_FRAME_FALLBACK_MS);
    window.requestAnimationFrame(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

const stopSubmit = (event?: FormEvent) => event?.preventDefault();

export function useAuthController(inputs: AuthControllerInputs) {
  const inputsRef = useRef(inputs);
  useEffect(() => {
    inputsRef.current = inputs;
  });

  const latestSetAppError = useCallback(() => inputsRef.current.setAppError, []);
  const sessionCleared = useCallback(() => inputsRef.current.onSessionCleared(), []);
  const {
    initialStoredUrl,
    health,
    configuredBaseUrl,
    setConfiguredBaseUrl,
    murtavineUrlInput,
    setMurtavineUrlInput,
    murtavineUrlError,
    setMurtavineUrlError,
    authRuntimeConfig,
    setAuthRuntimeConfig,
    authConfigReady,
    setAuthConfigReady,
    refreshHub,
    loadAuthRuntimeConfig,
  } = useServerAddress(latestSetAppError);
  const {
    authTokens,
    setAuthTokens,
    currentUser,
    setCurrentUser,
    authReady,
    setAuthReady,
    restoreSession,
    clearSession,
  } = useSession(sessionCleared);
  const [forms] = useState(createAuthFormsStore);
  const [authScreenStep, setAuthScreenStep] = useState<AuthScreenStep>(
    initialStoredUrl !== null ? 'checking_session' : 'connect',
  );

  // Latest values for the async sequences, which outlive the drawing that started them.
  const state = useRef({ authTokens, authRuntimeConfig, authConfigReady, configuredBaseUrl });
  state.current = { authTokens, authRuntimeConfig, authConfigReady, configuredBaseUrl };

  const accessToken = authTokens?.access_token ?? null;
  const isLoggedIn = authTokens !== null && currentUser !== null;

  /** Takes the answer's session; one whose tokens could not be stored is ended again. */
  const keepSession = useCallback(
    async ({ tokens, user }: AuthResponse): Promise<boolean> => {
      setAuthTokens(tokens);
      setCurrentUser(user);
      const stored = readStoredBaseUrl();
      if (stored !== null) setConfiguredBaseUrl(stored);
      if (await writeStoredAuth(tokens)) return true;
      await clearSession();
      return false;
    },
    [setAuthTokens, setCurrentUser, setConfiguredBaseUrl, clearSession],
  );

  // Start sequence, once per page (a ref keeps React's development double-mount from repeating it).
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void (async () => {
      const storedBaseUrl = readStoredBaseUrl();
      trace.step('initializeAuthRuntime:start', { storedBaseUrl, hasStoredBaseUrl: storedBaseUrl !== null });
      if (storedBaseUrl === null) {
        trace.step('initializeAuthRuntime:no-stored-base-url');
        setAuthScreenStep('connect');
        setAuthReady(true);
        return;
      }
      setMurtavineUrlInput(storedBaseUrl);
      setAuthScreenStep('checking_session');
      try {
        let start = performance.now();
        trace.step('initializeAuthRuntime:setMurtavineBaseUrl:start', { storedBaseUrl });
        await setMurtavineBaseUrl(storedBaseUrl);
        trace.step('initializeAuthRuntime:setMurtavineBaseUrl:done', { durationMs: since(start) });
        await refreshHub(true);
        setConfiguredBaseUrl(storedBaseUrl);
        trace.step('initializeAuthRuntime:setConfiguredBaseUrl:done', { storedBaseUrl });
        start = performance.now();
        trace.step('initializeAuthRuntime:loadAuthRuntimeConfig:start');
        await loadAuthRuntimeConfig();
        trace.step('initializeAuthRuntime:loadAuthRuntimeConfig:done', { durationMs: since(start) });
        start = performance.now();
        trace.step('initializeAuthRuntime:restoreSession:start');
        const restored = await restoreSession();
        trace.step('initializeAuthRuntime:restoreSession:done', { durationMs: since(start), restored });
        if (!restored) trace.step('initializeAuthRuntime:no-session-restored');
        setAuthScreenStep('signin');
      } catch (error) {
        trace.warn('initializeAuthRuntime:failed', { storedBaseUrl }, error);
        clearStoredBaseUrl();
        setConfiguredBaseUrl(null);
        setAuthScreenStep('connect');
        setMurtavineUrlError(formatAuthError(error, AUTH_TEXTS.unableToUseUrl));
        setAuthReady(true);
      }
    })();
  }, [
    refreshHub,
    loadAuthRuntimeConfig,
    restoreSession,
    setAuthReady,
    setConfiguredBaseUrl,
    setMurtavineUrlError,
    setMurtavineUrlInput,
  ]);

  // The settings follow the address in use; an answer for an older address is dropped.
  useEffect(() => {
    if (configuredBaseUrl === null) {
      setAuthRuntimeConfig(defaultAuthRuntimeConfig);
      setAuthConfigReady(true);
      return;
    }
    let current = true;
    setAuthConfigReady(false);
    fetchAuthConfig()
      .then((config) => {
        if (current) setAuthRuntimeConfig(withNormalizedDomains(config));
      })
      .catch((error: unknown) => {
        console.warn('Unable to load Murtavine auth config.', error);
        if (current) setAuthRuntimeConfig(defaultAuthRuntimeConfig);
      })
      .finally(() => {
        if (current) setAuthConfigReady(true);
      });
    return () => {
      current = false;
    };
  }, [configuredBaseUrl, setAuthConfigReady, setAuthRuntimeConfig]);

  const openLoginModal = useCallback(() => forms.dispatch({ type: 'dialogOpened' }), [forms]);

  useEffect(() => {
    if (!authReady || isLoggedIn) return;
    if (new URLSearchParams(inputs.locationSearch).get('login') === '1') openLoginModal();
  }, [authReady, isLoggedIn, inputs.locationSearch, openLoginModal]);

  const registrationEnabled = authRuntimeConfig.registrationEnabled;
  useEffect(() => {
    if (authConfigReady && inputs.isRegisterRoute && !registrationEnabled) {
      forms.dispatch({ type: 'registrationClosed' });
      inputsRef.current.navigate('/', { replace: true });
    }
  }, [forms, authConfigReady, registrationEnabled, inputs.isRegisterRoute]);

  useEffect(() => {
    if (accessToken === null) inputsRef.current.onSessionCleared();
  }, [accessToken]);

  const submitMurtavineUrl = useCallback(
    async (event?: FormEvent) => {
      stopSubmit(event);
      const { setAppError, setBusy } = inputsRef.current;
      setAppError('');
      setMurtavineUrlError('');
      let origin: string;
      try {
        origin = normalizeServerUrl(murtavineUrlInput);
      } catch (error) {
        setMurtavineUrlError(formatAuthError(error, AUTH_TEXTS.invalidUrl));
        return;
      }
      setBusy(true);
      setAuthReady(false);
      setAuthScreenStep('checking_session');
      try {
        await waitForNextFrame();
        const applied = await setMurtavineBaseUrl(origin);
        setConfiguredBaseUrl(applied);
        setMurtavineUrlInput(applied);
        await refreshHub(false);
        await loadAuthRuntimeConfig();
        await restoreSession();
        setAuthScreenStep('signin');
      } catch (error) {
        clearStoredBaseUrl();
        setConfiguredBaseUrl(null);
        setAuthScreenStep('connect');
        setAuthReady(true);
        setMurtavineUrlError(formatAuthError(error, AUTH_TEXTS.unableToUseUrl));
      } finally {
        setBusy(false);
      }
    },
    [
      murtavineUrlInput,
      refreshHub,
      loadAuthRuntimeConfig,
      restoreSession,
      setAuthReady,
      setConfiguredBaseUrl,
      setMurtavineUrlError,
      setMurtavineUrlInput,
    ],
  );

  const editMurtavineUrl = useCallback(() => {
    setMurtavineUrlError('');
    forms.dispatch({ type: 'addressEditing' });
    setAuthConfigReady(false);
    setAuthRuntimeConfig(defaultAuthRuntimeConfig);
    setConfiguredBaseUrl(null);
    setAuthScreenStep('connect');
    setAuthReady(true);
    inputsRef.current.onBaseUrlEditing();
  }, [
    forms,
    setAuthConfigReady,
    setAuthReady,
    setAuthRuntimeConfig,
    setConfiguredBaseUrl,
    setMurtavineUrlError,
  ]);

  /** Runs a sign-in or registration with the window busy; a kept session clears the error line. */
  const startSession = useCallback(
    async (answer: () => Promise<AuthResponse>, then: () => void): Promise<boolean> => {
      const { setBusy, setAppError } = inputsRef.current;
      setBusy(true);
      try {
        const kept = await keepSession(await answer());
        if (kept) {
          setAppError('');
          then();
        }
        return kept;
      } finally {
        setBusy(false);
      }
    },
    [keepSession],
  );

  const logIn = useCallback(
    ({ email, password }: SignInRequest) =>
      startSession(
        () => authLogin(email, password),
        () => {
          const { navigate, locationSearch } = inputsRef.current;
          const redirect = new URLSearchParams(locationSearch).get('redirect');
          if (redirect !== null) navigate(safeRedirectPath(redirect), { replace: true });
        },
      ),
    [startSession],
  );

  const register = useCallback(
    ({ email, password, inviteKey, fullName }: RegistrationRequest) =>
      startSession(
        () => authRegister(email, password, inviteKey, fullName),
        () => inputsRef.current.navigate('/'),
      ),
    [startSession],
  );

  const logout = useCallback(async () => {
    const refreshToken = state.current.authTokens?.refresh_token;
    if (refreshToken) {
      try {
        await authLogout(refreshToken);
      } catch {
        // The local session ends whether or not the service heard of it.
      }
    }
    await clearSession();
    setConfiguredBaseUrl(null);
    setAuthConfigReady(false);
    setAuthRuntimeConfig(defaultAuthRuntimeConfig);
    const stored = readStoredBaseUrl();
    if (stored !== null) setMurtavineUrlInput(stored);
    inputsRef.current.navigate('/', { replace: true });
  }, [clearSession, setAuthConfigReady, setAuthRuntimeConfig, setConfiguredBaseUrl, setMurtavineUrlInput]);

  const openRegisterPage = useCallback(() => {
    const { authConfigReady: ready, authRuntimeConfig: config } = state.current;
    const open = ready && config.registrationEnabled;
    forms.dispatch({ type: 'registerAsked', open });
    if (open) inputsRef.current.navigate('/register');
  }, [forms]);

  const currentUserName = currentUser?.full_name || currentUser?.email || 'User';
  const currentUserRole = currentUser?.role || 'member';
  const { allowedRegistrationDomains } = authRuntimeConfig;
  const formSession: FormSession = useMemo(
    () => ({
      forms,
      configReady: authConfigReady,
      registrationEnabled,
      registrationDomains: allowedRegistrationDomains,
      logIn,
      register,
      openRegisterPage,
    }),
    [
      forms,
      authConfigReady,
      registrationEnabled,
      allowedRegistrationDomains,
      logIn,
      register,
      openRegisterPage,
    ],
  );

  return {
    health,
    authTokens,
    currentUser,
    setCurrentUser,
    authScreenStep,
    configuredBaseUrl,
    murtavineUrlInput,
    setMurtavineUrlInput,
    murtavineUrlError,
    authRuntimeConfig,
    authConfigReady,
    authReady,
    accessToken,
    isLoggedIn,
    currentUserName,
    currentUserRole,
    openLoginModal,
    editMurtavineUrl,
    submitMurtavineUrl,
    logout,
    formSession,
  };
}

export type AuthController = ReturnType<typeof useAuthController>;
