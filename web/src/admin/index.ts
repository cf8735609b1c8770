// The administration feature: the "Workspace Controls" screen and its commands.
import { registerBrowserCommandSource } from '../platform';

// The browser's rows for these commands come with their first call.
registerBrowserCommandSource(() => import('./browserCommands'));

export { AdminSettings, ADMIN_GROUPS, type AdminRouteContext } from './AdminSettings';
export { EmailSetupPanel } from './EmailSetupPanel';
export { UserManagementPanel } from './UserManagementPanel';
export { adminCommands } from './commands';
export type { AdminInvite, AdminUser, WorkspaceEmailSetup } from './types';

/** The feature's screens as a chunk of their own, fetched on first use. */
export const loadAdminScreens = () => import('./screens');
