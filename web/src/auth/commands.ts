// The session commands, typed; the browser's rows come with their first call.
import { invokeCommand } from '../platform';
import type { AuthResponse, AuthRuntimeConfig, CurrentUser, HealthStatus } from './authTypes';
import { normalizeAuthConfig } from './authConfig';
import './browserCommandSource';

export const checkServiceHealth = () => invokeCommand<HealthStatus>('murtavine_health');

export const authLogin = (email: string, password: string) =>
  invokeCommand<AuthResponse>('murtavine_auth_login', { email, password });

export const fetchAuthConfig = async (): Promise<AuthRuntimeConfig> =>
  normalizeAuthConfig(await invokeCommand<unknown>('murtavine_auth_config'));

export const authRegister = (email: string, password: string, inviteKey: string, fullName?: string) =>
  invokeCommand<AuthResponse>(
    'murtavine_auth_register',
    fullName === undefined ? { email, password, inviteKey } : { email, password, inviteKey, fullName },
  );

export const authRefresh = (refreshToken: string) =>
  invokeCommand<AuthResponse>('murtavine_auth_refresh', { refreshToken });

export const authLogout = (refreshToken: string) =>
  invokeCommand<unknown>('murtavine_auth_logout', { refreshToken });

export const authUpdateCurrentUser = (accessToken: string, fullName: string | null) =>
  invokeCommand<CurrentUser>('murtavine_auth_update_current_user', { accessToken, fullName });

export const authChangePassword = (accessToken: string, currentPassword: string, newPassword: string) =>
  invokeCommand<unknown>('murtavine_auth_change_password', { accessToken, currentPassword, newPassword });

export const storeRefreshToken = (refreshToken: string) =>
  invokeCommand<unknown>('murtavine_auth_store_refresh_token', { refreshToken });

export const readRefreshToken = () => invokeCommand<unknown>('murtavine_auth_read_refresh_token');

export const clearRefreshToken = () => invokeCommand<unknown>('murtavine_auth_clear_refresh_token');
