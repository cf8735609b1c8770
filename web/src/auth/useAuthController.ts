import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import type { AuthTokens, CurrentUser } from './authTypes';
import { useAuthForms } from './authForms';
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

export const AUTH_TEXTS = {
  unableToUseUrl: 'Unable to use that Murtavine URL.',
  invalidUrl: 'Enter a valid Murtavine URL.',
  loginMissing: 'Enter email and password.',
  loginFailed: 'Unable to log in. Please try again.',
  loginNotPersisted: 'Login succeeded but tokens were not persisted in client storage.',
  registerMissing: 'Enter email, invite key, and password.',
  registerClosed: 'Sign up is not enabled yet.',
  registerFailed: 'Unable to register. Please try again.',
  registerNotPersisted: 'Registration succeeded but tokens were not persisted in client storage.',
} as const;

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
  const forms = useAuthForms();
  const { loginEmail, setLoginEmail, loginPassword, setLoginPassword } = forms;
  const { registerEmail, setRegisterEmail, registerPassword, setRegisterPassword } = forms;
  const { registerFullName, setRegisterFullName, registerInviteKey, setRegisterInviteKey } = forms;
  const [authScreenStep, setAuthScreenStep] = useState<AuthScreenStep>(
    initialStoredUrl !== null ? 'checking_session' : 'connect',
  );
  const [showLoginModal, setShowLoginModal] = useState(false);
  const [loginError, setLoginError] = useState('');
  const [registerError, setRegisterError] = useState('');

  // Latest values for the async sequences, which outlive the drawing that started them.
  const state = useRef({ authTokens, authRuntimeConfig, authConfigReady, configuredBaseUrl });
  state.current = { authTokens, authRuntimeConfig, authConfigReady, configuredBaseUrl };

  const accessToken = authTokens?.access_token ?? null;
  const isLoggedIn = authTokens !== null && currentUser !== null;

  const applySession = useCallback(
    async (tokens: AuthTokens, user: CurrentUser): Promise<boolean> => {
      setAuthTokens(tokens);
      setCurrentUser(user);
      const stored = readStoredBaseUrl();
      if (stored !== null) setConfiguredBaseUrl(stored);
      return writeStoredAuth(tokens);
    },
    [setAuthTokens, setCurrentUser, setConfiguredBaseUrl],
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

  const openLoginModal = useCallback(() => {
    setLoginError('');
    setShowLoginModal(true);
  }, []);

  const closeLoginModal = useCallback(() => {
    setShowLoginModal(false);
    setLoginPassword('');
    setLoginError('');
  }, [setLoginPassword]);

  useEffect(() => {
    if (!authReady || isLoggedIn) return;
    if (new URLSearchParams(inputs.locationSearch).get('login') === '1') openLoginModal();
  }, [authReady, isLoggedIn, inputs.locationSearch, openLoginModal]);

  const registrationEnabled = authRuntimeConfig.registrationEnabled;
  useEffect(() => {
    if (authConfigReady && inputs.isRegisterRoute && !registrationEnabled) {
      setRegisterError('');
      setLoginError(AUTH_TEXTS.registerClosed);
      inputsRef.current.navigate('/', { replace: true });
    }
  }, [authConfigReady, registrationEnabled, inputs.isRegisterRoute]);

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
    setLoginError('');
    setRegisterError('');
    setAuthConfigReady(false);
    setAuthRuntimeConfig(defaultAuthRuntimeConfig);
    setConfiguredBaseUrl(null);
    setAuthScreenStep('connect');
    setAuthReady(true);
    inputsRef.current.onBaseUrlEditing();
  }, [setAuthConfigReady, setAuthReady, setAuthRuntimeConfig, setConfiguredBaseUrl, setMurtavineUrlError]);

  const submitLogin = useCallback(
    async (event?: FormEvent) => {
      stopSubmit(event);
      const email = loginEmail.trim();
      const password = loginPassword.trim();
      if (email === '' || password === '') {
        setLoginError(AUTH_TEXTS.loginMissing);
        return;
      }
      const { setBusy, setAppError, navigate, locationSearch } = inputsRef.current;
      setLoginError('');
      setBusy(true);
      try {
        const response = await authLogin(email, password);
        const persisted = await applySession(response.tokens, response.user);
        if (!persisted) {
          await clearSession();
          setLoginError(AUTH_TEXTS.loginNotPersisted);
          return;
        }
        setAppError('');
        setShowLoginModal(false);
        setLoginPassword('');
        const redirect = new URLSearchParams(locationSearch).get('redirect');
        if (redirect !== null) navigate(safeRedirectPath(redirect), { replace: true });
      } catch (error) {
        setLoginError(formatAuthError(error, AUTH_TEXTS.loginFailed));
      } finally {
        setBusy(false);
      }
    },
    [loginEmail, loginPassword, applySession, clearSession, setLoginPassword],
  );

  const submitRegister = useCallback(
    async (event?: FormEvent) => {
      stopSubmit(event);
      const email = registerEmail.trim().toLowerCase();
      const inviteKey = registerInviteKey.trim().toUpperCase();
      const password = registerPassword.trim();
      const fullName = registerFullName.trim();
      if (email === '' || password === '' || inviteKey === '') {
        setRegisterError(AUTH_TEXTS.registerMissing);
        return;
      }
      const { authConfigReady: ready, authRuntimeConfig: config } = state.current;
      if (!ready || !config.registrationEnabled) {
        setRegisterError(AUTH_TEXTS.registerClosed);
        return;
      }
      const { setBusy, setAppError, navigate } = inputsRef.current;
      setRegisterError('');
      setBusy(true);
      try {
        const response = await authRegister(
          email,
          password,
          inviteKey,
          fullName === '' ? undefined : fullName,
        );
        const persisted = await applySession(response.tokens, response.user);
        if (!persisted) {
          await clearSession();
          setRegisterError(AUTH_TEXTS.registerNotPersisted);
          return;
        }
        setAppError('');
        setRegisterInviteKey('');
        setRegisterPassword('');
        navigate('/');
      } catch (error) {
        setRegisterError(formatAuthError(error, AUTH_TEXTS.registerFailed));
      } finally {
        setBusy(false);
      }
    },
    [
      registerEmail,
      registerInviteKey,
      registerPassword,
      registerFullName,
      applySession,
      clearSession,
      setRegisterInviteKey,
      setRegisterPassword,
    ],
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
    setShowLoginModal(false);
    setRegisterError('');
    const { authConfigReady: ready, authRuntimeConfig: config } = state.current;
    if (!ready || !config.registrationEnabled) {
      setLoginError(AUTH_TEXTS.registerClosed);
      return;
    }
    setLoginError('');
    inputsRef.current.navigate('/register');
  }, []);

  const currentUserName = currentUser?.full_name || currentUser?.email || 'User';
  const currentUserRole = currentUser?.role || 'member';
  const allowedDomainsLabel = useMemo(() => {
    const domains = normalizeDomains(authRuntimeConfig.allowedRegistrationDomains);
    return domains.length > 0 ? domains.join(', ') : 'Invite-only access';
  }, [authRuntimeConfig.allowedRegistrationDomains]);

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
    showLoginModal,
    loginEmail,
    setLoginEmail,
    loginPassword,
    setLoginPassword,
    loginError,
    registerEmail,
    setRegisterEmail,
    registerPassword,
    setRegisterPassword,
    registerFullName,
    setRegisterFullName,
    registerInviteKey,
    setRegisterInviteKey,
    registerError,
    accessToken,
    isLoggedIn,
    currentUserName,
    currentUserRole,
    allowedDomainsLabel,
    openLoginModal,
    closeLoginModal,
    openRegisterPage,
    editMurtavineUrl,
    submitMurtavineUrl,
    submitLogin,
    submitRegister,
    logout,
  };
}

export type AuthController = ReturnType<typeof useAuthController>;
