// The server in use: the connect form's address, the address applied, its
// health answer and its authentication settings.
import { useCallback, useState } from 'react';
import { formatAppError, isDesktopRuntime, readStoredBaseUrl } from '../platform';
import type { AuthRuntimeConfig, HealthStatus } from './authTypes';
import { checkServiceHealth, fetchAuthConfig } from './commands';
import { makeTracer, since } from './trace';

export const defaultAuthRuntimeConfig: AuthRuntimeConfig = {
  registrationEnabled: false,
  allowedRegistrationDomains: [],
  knowledgeEventsEnabled: false,
};

const trace = makeTracer('[auth-controller ');

export function normalizeDomains(domains: readonly string[]): string[] {
  const seen = new Set<string>();
  const result: string[] = [];
  for (const domain of domains) {
    const value = domain.trim().toLowerCase();
    if (value === '' || seen.has(value)) continue;
    seen.add(value);
    result.push(value);
  }
  return result;
}

export const withNormalizedDomains = (config: AuthRuntimeConfig): AuthRuntimeConfig => ({
  ...config,
  allowedRegistrationDomains: normalizeDomains(config.allowedRegistrationDomains),
});

/** `latestSetAppError` answers the root layout's error setter of the latest drawing. */
export function useServerAddress(latestSetAppError: () => (text: string) => void) {
  const [initialStoredUrl] = useState(() => readStoredBaseUrl());
  const [health, setHealth] = useState<HealthStatus | null>(null);
  const [configuredBaseUrl, setConfiguredBaseUrl] = useState<string | null>(null);
  const [murtavineUrlInput, setMurtavineUrlInput] = useState(initialStoredUrl ?? '');
  const [murtavineUrlError, setMurtavineUrlError] = useState('');
  const [authRuntimeConfig, setAuthRuntimeConfig] = useState<AuthRuntimeConfig>(defaultAuthRuntimeConfig);
  const [authConfigReady, setAuthConfigReady] = useState(false);

  const refreshHub = useCallback(
    async (surfaceErrors = true): Promise<void> => {
      const desktop = isDesktopRuntime();
      trace.step('refreshHub:start', { desktopRuntime: desktop });
      if (!desktop) {
        latestSetAppError()('');
        trace.step('refreshHub:skip-web-runtime');
        return;
      }
      const start = performance.now();
      try {
        const answer = await checkServiceHealth();
        setHealth(answer);
        latestSetAppError()('');
        trace.step('refreshHub:murtavine_health:done', {
          durationMs: since(start),
          status: answer?.status,
          baseUrl: answer?.baseUrl,
        });
      } catch (error) {
        trace.warn('refreshHub:murtavine_health:failed', { durationMs: since(start) }, error);
        if (surfaceErrors) latestSetAppError()(formatAppError(error));
        throw error;
      }
    },
    [latestSetAppError],
  );

  const loadAuthRuntimeConfig = useCallback(async () => {
    const start = performance.now();
    const config = withNormalizedDomains(await fetchAuthConfig());
    trace.step('loadAuthRuntimeConfig:response', { durationMs: since(start), ...config });
    setAuthRuntimeConfig(config);
    setAuthConfigReady(true);
    trace.step('loadAuthRuntimeConfig:ready');
  }, []);

  return {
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
  };
}
