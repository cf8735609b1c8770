// The session itself: the token set, the signed-in user, whether restoring
// has finished.
import { useCallback, useState } from 'react';
import type { AuthResponse, AuthTokens, CurrentUser } from './authTypes';
import { clearStoredAuth, restorePersistedAuthSession } from './sessionStore';
import { makeTracer, since } from './trace';

const trace = makeTracer('[auth-controller ');

export function useSession(onSessionCleared: () => void) {
  const [authTokens, setAuthTokens] = useState<AuthTokens | null>(null);
  const [currentUser, setCurrentUser] = useState<CurrentUser | null>(null);
  const [authReady, setAuthReady] = useState(false);

  const restoreSession = useCallback(async (): Promise<boolean> => {
    const start = performance.now();
    trace.step('restoreSession:start');
    const restored: AuthResponse | null = await restorePersistedAuthSession();
    if (restored) {
      setAuthTokens(restored.tokens);
      setCurrentUser(restored.user);
      trace.step('restoreSession:restored', {
        durationMs: since(start),
        userId: restored.user.id,
        email: restored.user.email,
      });
    } else {
      trace.step('restoreSession:no-restored-session', { durationMs: since(start) });
    }
    setAuthReady(true);
    trace.step('restoreSession:setAuthReady:true');
    return restored !== null;
  }, []);

  const clearSession = useCallback(async () => {
    setAuthTokens(null);
    setCurrentUser(null);
    onSessionCleared();
    await clearStoredAuth();
  }, [onSessionCleared]);

  return {
    authTokens,
    setAuthTokens,
    currentUser,
    setCurrentUser,
    authReady,
    setAuthReady,
    restoreSession,
    clearSession,
  };
}
