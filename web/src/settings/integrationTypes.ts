// The service's connection records as the settings panels read them.
export interface AccountIntegrationStatus {
  connected: boolean;
  provider: string;
  email?: string | null;
  scopes: string[];
  has_refresh_token: boolean;
  connected_at?: string | null;
  updated_at?: string | null;
}

export type GoogleIntegrationStatus = AccountIntegrationStatus;
export type MicrosoftIntegrationStatus = AccountIntegrationStatus;

export interface SlackConnectionStatus {
  configured?: boolean;
  id?: string | null;
  label?: string | null;
  status?: string | null;
  team_id?: string | null;
  team_name?: string | null;
  bot_user_id?: string | null;
  last_validated_at?: string | null;
  last_validation_error?: string | null;
  created_at?: string | null;
  updated_at?: string | null;
}

export interface IntegrationSettingsStatus {
  google: GoogleIntegrationStatus;
  microsoft: MicrosoftIntegrationStatus;
  notion: unknown;
  slack: SlackConnectionStatus;
}

/** The record a disconnect leaves behind, without reading the status again. */
export function notConnected(provider: 'google' | 'microsoft'): AccountIntegrationStatus {
  return {
    connected: false,
    provider,
    email: null,
    scopes: [],
    has_refresh_token: false,
    connected_at: null,
    updated_at: null,
  };
}
