// The integration and MCP connection commands of the settings panels as the
// browser sends them to the service.
import { enc, fields, fixed, payload, registerBrowserCommands } from '../platform';

export const MCP_OAUTH_DESKTOP_ONLY = 'MCP OAuth is only available in the desktop app.';

registerBrowserCommands({
  murtavine_integration_settings_status: { method: 'GET', path: fixed('/integrations/status') },
  murtavine_google_integration_status: { method: 'GET', path: fixed('/integrations/google') },
  murtavine_google_integration_disconnect: { method: 'DELETE', path: fixed('/integrations/google') },
  murtavine_microsoft_integration_status: { method: 'GET', path: fixed('/integrations/microsoft') },
  murtavine_microsoft_integration_disconnect: { method: 'DELETE', path: fixed('/integrations/microsoft') },
  murtavine_notion_connection_status: { method: 'GET', path: fixed('/integrations/notion/status') },
  murtavine_notion_personal_connection_status: {
    method: 'GET',
    path: fixed('/integrations/notion/personal/status'),
  },
  murtavine_notion_configure_token: {
    method: 'POST',
    path: fixed('/integrations/notion/internal-token'),
    body: fields('label', ['notion_token', 'notionToken']),
  },
  murtavine_notion_configure_personal_token: {
    method: 'POST',
    path: fixed('/integrations/notion/personal-token'),
    body: fields('label', ['notion_token', 'notionToken']),
  },
  murtavine_notion_disconnect: { method: 'DELETE', path: fixed('/integrations/notion') },
  murtavine_notion_personal_disconnect: { method: 'DELETE', path: fixed('/integrations/notion/personal') },
  murtavine_slack_connection_status: { method: 'GET', path: fixed('/integrations/slack/status') },
  murtavine_slack_configure_bot_token: {
    method: 'POST',
    path: fixed('/integrations/slack/bot-token'),
    body: fields('label', ['bot_token', 'botToken']),
  },
  murtavine_mcp_connection_list: { method: 'GET', path: fixed('/integrations/mcp') },
  murtavine_mcp_connection_create: {
    method: 'POST',
    path: fixed('/integrations/mcp'),
    body: payload('payload'),
  },
  murtavine_mcp_connection_update: {
    method: 'PATCH',
    path: (a) => `/integrations/mcp/${enc(a.connectionId)}`,
    body: payload('payload'),
  },
  murtavine_mcp_connection_delete: {
    method: 'DELETE',
    path: (a) => `/integrations/mcp/${enc(a.connectionId)}`,
  },
  murtavine_managed_mcp_app_list: { method: 'GET', path: fixed('/integrations/mcp/apps') },
  murtavine_managed_github_mcp_token: {
    method: 'POST',
    path: fixed('/integrations/mcp/apps/github/token'),
    body: fields('token'),
  },
  murtavine_managed_mcp_app_connect: {
    method: 'POST',
    path: (a) => `/integrations/mcp/apps/${enc(a.appKey)}`,
  },
  murtavine_managed_mcp_app_disconnect: {
    method: 'DELETE',
    path: (a) => `/integrations/mcp/apps/${enc(a.appKey)}`,
  },
  murtavine_mcp_desktop_connect: { refused: MCP_OAUTH_DESKTOP_ONLY },
});
