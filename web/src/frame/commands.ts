import type { AuthResponse, AuthRuntimeConfig, CurrentUser } from './authTypes';
import { invokeNative, openWithShell } from './desktop';
import { isDesktopRuntime } from './runtime';
import { normalizeAuthConfig, webCommandFallback, type CommandArgs } from './webCommandFallback';

/** The one way to call a command: the native bridge on the desktop, REST in a browser. */
export function invokeCommand<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  if (isDesktopRuntime()) {
    return invokeNative<T>(command, args);
  }
  return webCommandFallback(command, args) as Promise<T>;
}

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

/** Opens a URL outside the program: the system's handler on the desktop, a new tab in a browser. */
export async function openExternalUrl(url: string, openWith?: string): Promise<void> {
  if (isDesktopRuntime()) {
    await openWithShell(url, openWith);
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
