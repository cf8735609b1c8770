// The administration commands as the browser sends them to the service.
import { enc, fields, fixed, registerBrowserCommands } from '../platform';

registerBrowserCommands({
  murtavine_admin_user_list: { method: 'GET', path: fixed('/admin/users') },
  murtavine_admin_user_update_role: {
    method: 'PATCH',
    path: (a) => `/admin/users/${enc(a.userId)}/role`,
    body: fields('role'),
  },
  murtavine_admin_user_deactivate: {
    method: 'POST',
    path: (a) => `/admin/users/${enc(a.userId)}/deactivate`,
  },
  murtavine_admin_user_delete: { method: 'DELETE', path: (a) => `/admin/users/${enc(a.userId)}` },
  murtavine_admin_user_send_password_reset: {
    method: 'POST',
    path: (a) => `/admin/users/${enc(a.userId)}/password-reset`,
  },
  murtavine_admin_invite_list: { method: 'GET', path: fixed('/admin/invites') },
  murtavine_admin_invite_create: { method: 'POST', path: fixed('/admin/invites'), body: fields('email') },
  murtavine_admin_invite_revoke: { method: 'POST', path: (a) => `/admin/invites/${enc(a.inviteId)}/revoke` },
  murtavine_admin_email_setup_get: { method: 'GET', path: fixed('/admin/email-setup') },
  murtavine_admin_email_setup_save: {
    method: 'PUT',
    path: fixed('/admin/email-setup'),
    body: fields(
      'provider',
      ['sender_name', 'senderName'],
      ['from_address', 'fromAddress'],
      ['api_key', 'apiKey'],
    ),
  },
  murtavine_admin_email_setup_verify: { method: 'POST', path: fixed('/admin/email-setup/verify') },
});
