// The MCP server and managed app records as the service answers them.
export interface McpConnection {
  id: string;
  app_key?: string | null;
  label: string;
  transport: string;
  url?: string | null;
  command?: string | null;
  args?: string[] | null;
  cwd?: string | null;
  bearer_token_env_var?: string | null;
  header_env?: Record<string, string> | null;
  env_passthrough?: string[] | null;
  enabled: boolean;
  has_headers: boolean;
  has_env: boolean;
  header_keys?: string[] | null;
  env_keys?: string[] | null;
  auth_required: boolean;
  last_error?: string | null;
  created_at: string;
  updated_at: string;
}

export interface ManagedMcpApp {
  app_key: string;
  label: string;
  transport: string;
  url: string;
  connection?: McpConnection | null;
}

/** What a create or an update sends; an update leaves out what it keeps. */
export interface McpConnectionPayload {
  label?: string;
  transport?: string;
  url?: string | null;
  command?: string | null;
  args?: string[] | null;
  cwd?: string | null;
  bearer_token_env_var?: string | null;
  headers?: Record<string, string> | null;
  header_env?: Record<string, string> | null;
  env?: Record<string, string> | null;
  env_passthrough?: string[] | null;
  enabled?: boolean;
}

export interface McpFormRow {
  id: string;
  key: string;
  value: string;
}
