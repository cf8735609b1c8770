// The MCP server and managed app commands the Apps tab calls, typed. In a
// browser the rows of browserCommands.ts serve them.
import { invokeCommand } from '../platform';
import type { ManagedMcpApp, McpConnection, McpConnectionPayload } from './mcpTypes';

export const listMcpConnections = (accessToken: string) =>
  invokeCommand<McpConnection[]>('murtavine_mcp_connection_list', { accessToken });

export const createMcpConnection = (accessToken: string, payload: McpConnectionPayload) =>
  invokeCommand<McpConnection>('murtavine_mcp_connection_create', { accessToken, payload });

export const updateMcpConnection = (
  accessToken: string,
  connectionId: string,
  payload: McpConnectionPayload,
) => invokeCommand<McpConnection>('murtavine_mcp_connection_update', { accessToken, connectionId, payload });

export const deleteMcpConnection = (accessToken: string, connectionId: string) =>
  invokeCommand<unknown>('murtavine_mcp_connection_delete', { accessToken, connectionId });

export const mcpDesktopConnect = (accessToken: string, connectionId: string) =>
  invokeCommand<McpConnection>('murtavine_mcp_desktop_connect', { accessToken, connectionId });

export const listManagedApps = (accessToken: string) =>
  invokeCommand<ManagedMcpApp[]>('murtavine_managed_mcp_app_list', { accessToken });

export const connectManagedApp = (accessToken: string, appKey: string) =>
  invokeCommand<ManagedMcpApp>('murtavine_managed_mcp_app_connect', { accessToken, appKey });

export const disconnectManagedApp = (accessToken: string, appKey: string) =>
  invokeCommand<unknown>('murtavine_managed_mcp_app_disconnect', { accessToken, appKey });

export const saveGithubMcpToken = (accessToken: string, token: string) =>
  invokeCommand<ManagedMcpApp>('murtavine_managed_github_mcp_token', { accessToken, token });
