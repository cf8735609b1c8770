// Typed calls of the administration commands; the desktop sends them natively,
// a browser through the rows of browserCommands.ts.
import { invokeCommand } from '../platform';
import type { AdminInvite, AdminUser, WorkspaceEmailSetup } from './types';

export interface EmailSetupForm {
  provider: string;
  senderName: string;
  fromAddress: string;
  apiKey: string;
}

export const adminCommands = {
  listUsers: (accessToken: string) =>
    invokeCommand<AdminUser[]>('murtavine_admin_user_list', { accessToken }),
  updateRole: (accessToken: string, userId: string, role: string) =>
    invokeCommand<AdminUser>('murtavine_admin_user_update_role', { accessToken, userId, role }),
  deactivate: (accessToken: string, userId: string) =>
    invokeCommand<AdminUser>('murtavine_admin_user_deactivate', { accessToken, userId }),
  deleteUser: (accessToken: string, userId: string) =>
    invokeCommand<void>('murtavine_admin_user_delete', { accessToken, userId }),
  sendPasswordReset: (accessToken: string, userId: string) =>
    invokeCommand<void>('murtavine_admin_user_send_password_reset', { accessToken, userId }),
  listInvites: (accessToken: string) =>
    invokeCommand<AdminInvite[]>('murtavine_admin_invite_list', { accessToken }),
  createInvite: (accessToken: string, email: string) =>
    invokeCommand<AdminInvite>('murtavine_admin_invite_create', { accessToken, email }),
  revokeInvite: (accessToken: string, inviteId: string) =>
    invokeCommand<AdminInvite>('murtavine_admin_invite_revoke', { accessToken, inviteId }),
  getEmailSetup: (accessToken: string) =>
    invokeCommand<WorkspaceEmailSetup>('murtavine_admin_email_setup_get', { accessToken }),
  saveEmailSetup: (accessToken: string, form: EmailSetupForm) =>
    invokeCommand<WorkspaceEmailSetup>('murtavine_admin_email_setup_save', { accessToken, ...form }),
  verifyEmailSetup: (accessToken: string) =>
    invokeCommand<WorkspaceEmailSetup>('murtavine_admin_email_setup_verify', { accessToken }),
};

export type AdminCommands = typeof adminCommands;
