// The session commands as the browser sends them to the service.
import { fields, fixed, registerBrowserCommands, requestServiceJson, serviceApiBase } from '../platform';
import { normalizeAuthConfig } from './authConfig';
import type { HealthStatus } from './authTypes';

export const SECURE_STORAGE_UNAVAILABLE = 'Secure token storage is available in the desktop app.';

async function health(): Promise<HealthStatus> {
  const answer = await requestServiceJson<unknown>('/health');
  const value =
    answer !== null && typeof answer === 'object' ? (answer as Record<string, unknown>).status : undefined;
  const status = typeof value === 'string' ? value : 'unknown';
  return { ok: status === 'ok' || status === 'healthy', status, baseUrl: serviceApiBase(), root: '' };
}

registerBrowserCommands({
  murtavine_health: { handle: health },
  murtavine_auth_config: {
    method: 'GET',
    path: fixed('/auth/config'),
    noToken: true,
    result: normalizeAuthConfig,
  },
  murtavine_auth_login: {
    method: 'POST',
    path: fixed('/auth/login'),
    body: fields('email', 'password'),
    noToken: true,
  },
  murtavine_auth_register: {
    method: 'POST',
    path: fixed('/auth/register'),
    body: fields('email', ['invite_key', 'inviteKey'], 'password', ['full_name', 'fullName']),
    noToken: true,
  },
  murtavine_auth_refresh: {
    method: 'POST',
    path: fixed('/auth/refresh'),
    body: fields(['refresh_token', 'refreshToken']),
    noToken: true,
  },
  murtavine_auth_logout: {
    method: 'POST',
    path: fixed('/auth/logout'),
    body: fields(['refresh_token', 'refreshToken']),
    noToken: true,
  },
  murtavine_auth_update_current_user: {
    method: 'PATCH',
    path: fixed('/auth/me'),
    body: fields(['full_name', 'fullName']),
  },
  murtavine_auth_change_password: {
    method: 'POST',
    path: fixed('/auth/me/password'),
    body: fields(['current_password', 'currentPassword'], ['new_password', 'newPassword']),
  },
  murtavine_auth_store_refresh_token: { refused: SECURE_STORAGE_UNAVAILABLE },
  murtavine_auth_read_refresh_token: { refused: SECURE_STORAGE_UNAVAILABLE },
  murtavine_auth_clear_refresh_token: { refused: SECURE_STORAGE_UNAVAILABLE },
});
