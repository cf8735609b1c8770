// The session feature's public surface.
import './browserCommandSource';

export type { AuthResponse, AuthRuntimeConfig, AuthTokens, CurrentUser, HealthStatus } from './authTypes';
export { ConnectScreen, SignInScreen } from './AuthScreens';
export { LoginModal, RegisterPage } from './AccountScreens';
export { authChangePassword, authUpdateCurrentUser } from './commands';
export { extractErrorDetail, formatAuthError } from './errorText';
export type { FormSession } from './authForms';
export { useAuthController, type AuthController } from './useAuthController';
