// The service's administration records as the screen reads them.

export interface AdminUser {
  id: string;
  email: string;
  full_name: string | null;
  /** "member", "admin", "super_admin", or any other text the service uses. */
  role: string;
  is_active: boolean;
  joined_at: string;
  last_active_at: string | null;
  invited_by: string | null;
  can_manage: boolean;
}

export interface AdminInvite {
  id: string;
  invite_key: string;
  invited_email: string;
  created_by: string;
  created_at: string;
  expires_at: string;
  revoked_at: string | null;
  used_at: string | null;
  used_by: string | null;
  status: string;
}

export interface WorkspaceEmailSetup {
  configured: boolean;
  provider: string | null;
  sender_name: string | null;
  from_address: string | null;
  status: string | null;
  last_validated_at: string | null;
  last_validation_error: string | null;
  has_api_key: boolean;
  updated_at: string | null;
}

export type AdminSection = 'users' | 'email-setup';
export type UserManagementTab = 'users' | 'invites';
