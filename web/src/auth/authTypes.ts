export interface AuthTokens {
  access_token: string;
  refresh_token: string;
  expires_in: number;
  token_type: string;
}

export interface CurrentUser {
  id: string;
  email: string;
  full_name: string | null;
  role: string;
  is_active?: boolean;
  created_at?: string;
}

export interface AuthResponse {
  tokens: AuthTokens;
  user: CurrentUser;
}

export interface HealthStatus {
  ok: boolean;
  status: string;
  baseUrl: string;
  root: string;
}

export interface AuthRuntimeConfig {
  registrationEnabled: boolean;
  allowedRegistrationDomains: string[];
  knowledgeEventsEnabled: boolean;
}
