// In a plain browser every service command becomes one REST request to the
// service; the desktop-only commands are refused without a request.
import type { AuthRuntimeConfig, HealthStatus } from './authTypes';
import { encodeDocumentPath, MurtavineHttpError, requestServiceJson, uploadServiceForm } from './httpService';
import { serviceApiBase } from './serverAddress';

export type CommandArgs = Record<string, unknown>;

export const SECURE_STORAGE_UNAVAILABLE = 'Secure token storage is available in the desktop app.';
export const MCP_OAUTH_DESKTOP_ONLY = 'MCP OAuth is only available in the desktop app.';
export const CHAT_UPLOAD_NEEDS_FILE = 'Chat attachment upload requires a file payload.';
export const UNSUPPORTED_COMMAND_PREFIX = 'Unsupported command for web runtime: ';

type Method = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

interface Row {
  method: Method;
  path: (args: CommandArgs) => string;
  body?: (args: CommandArgs) => unknown;
  /** Rows of the session endpoints are sent without the bearer token. */
  noToken?: boolean;
  result?: (answer: unknown) => unknown;
  /** Answers a failure with this status as success without a value. */
  missingIsSuccess?: boolean;
}

/** An argument as text for a path; an absent one gives the empty text. */
const raw = (value: unknown): string => (value === undefined || value === null ? '' : String(value));
const enc = (value: unknown): string => encodeURIComponent(raw(value));

/** Builds a body from [serviceField, argumentName] pairs, leaving out absent arguments. */
function fields(...pairs: Array<string | [string, string]>) {
  return (args: CommandArgs): Record<string, unknown> => {
    const body: Record<string, unknown> = {};
    for (const pair of pairs) {
      const [field, arg] = typeof pair === 'string' ? [pair, pair] : pair;
      if (args[arg] !== undefined) body[field] = args[arg];
    }
    return body;
  };
}

const fixed = (path: string) => () => path;
const payload = (name: string) => (args: CommandArgs) => args[name] ?? {};

export function normalizeAuthConfig(value: unknown): AuthRuntimeConfig {
  const record = value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  const pick = (camel: string, snake: string) =>
    record[camel] !== undefined && record[camel] !== null ? record[camel] : record[snake];
  const registration = pick('registrationEnabled', 'registration_enabled');
  const domains = pick('allowedRegistrationDomains', 'allowed_registration_domains');
  const knowledge = pick('knowledgeEventsEnabled', 'knowledge_events_enabled');
  return {
    registrationEnabled: typeof registration === 'boolean' ? registration : false,
    allowedRegistrationDomains: Array.isArray(domains)
      ? domains.filter((d): d is string => typeof d === 'string')
      : [],
    knowledgeEventsEnabled: typeof knowledge === 'boolean' ? knowledge : false,
  };
}

const ROWS: Record<string, Row> = {
  // Session and account
  murtavine_auth_config: {
    method: 'GET',
    path: fixed('/auth/config'),
    noToken: true,
    result: normalizeAuthConfig,
  },
  murtavine_auth_login: {
    method: 'POST',
    path: fixed('/auth/login'),
    body: fields('email', 'password'),
    noToken: true,
  },
  murtavine_auth_register: {
    method: 'POST',
    path: fixed('/auth/register'),
    body: fields('email', ['invite_key', 'inviteKey'], 'password', ['full_name', 'fullName']),
    noToken: true,
  },
  murtavine_auth_refresh: {
    method: 'POST',
    path: fixed('/auth/refresh'),
    body: fields(['refresh_token', 'refreshToken']),
    noToken: true,
  },
  murtavine_auth_logout: {
    method: 'POST',
    path: fixed('/auth/logout'),
    body: fields(['refresh_token', 'refreshToken']),
    noToken: true,
  },
  murtavine_auth_update_current_user: {
    method: 'PATCH',
    path: fixed('/auth/me'),
    body: fields(['full_name', 'fullName']),
  },
  murtavine_auth_change_password: {
    method: 'POST',
    path: fixed('/auth/me/password'),
    body: fields(['current_password', 'currentPassword'], ['new_password', 'newPassword']),
  },

  // Knowledge, documents and files
  murtavine_read_document_by_path: {
    method: 'GET',
    path: (a) => `/knowledge/documents/${encodeDocumentPath(typeof a.path === 'string' ? a.path : '')}`,
  },
  murtavine_knowledge_tree: {
    method: 'GET',
    path: (a) => `/knowledge/tree?path=${enc(a.path ?? '~/raw')}&depth=${enc(a.depth ?? 1)}`,
  },
  murtavine_knowledge_folders: { method: 'GET', path: fixed('/knowledge/folders') },
  murtavine_knowledge_folder_create: {
    method: 'POST',
    path: fixed('/knowledge/folders'),
    body: (a) => ({ ...fields('name')(a), members: a.members ?? [] }),
  },
  murtavine_knowledge_folder_update: {
    method: 'PATCH',
    path: (a) => `/knowledge/folders/${raw(a.folderId)}`,
    body: fields('name'),
  },
  murtavine_knowledge_folder_delete: {
    method: 'DELETE',
    path: (a) => `/knowledge/folders/${raw(a.folderId)}`,
  },
  murtavine_knowledge_folder_member_update: {
    method: 'PUT',
    path: (a) => `/knowledge/folders/${raw(a.folderId)}/members/${raw(a.userId)}`,
    body: fields('role'),
  },
  murtavine_knowledge_folder_member_add_by_email: {
    method: 'PUT',
    path: (a) => `/knowledge/folders/${raw(a.folderId)}/members/by-email`,
    body: fields('email', 'role'),
  },
  murtavine_knowledge_folder_member_delete: {
    method: 'DELETE',
    path: (a) => `/knowledge/folders/${raw(a.folderId)}/members/${raw(a.userId)}`,
  },
  murtavine_knowledge_document_update_content: {
    method: 'PUT',
    path: (a) => `/knowledge/documents/${encodeDocumentPath(raw(a.path))}/update`,
    body: fields('content', 'revision', 'metadata', 'origin'),
  },
  murtavine_knowledge_document_toggle_live_sync: {
    method: 'PUT',
    path: (a) => `/knowledge/documents/${encodeDocumentPath(raw(a.path))}/live-sync`,
    body: fields('enabled'),
  },
  murtavine_knowledge_document_brain_handoff: {
    method: 'POST',
    path: fixed('/knowledge/documents/brain-handoff'),
    body: fields('path', ['sync_root_html', 'syncRootHtml']),
  },
  murtavine_pinned_apps_list: {
    method: 'GET',
    path: fixed('/pinned-applications'),
    result: (answer) =>
      answer !== null && typeof answer === 'object'
        ? (answer as Record<string, unknown>).applications
        : undefined,
  },
  murtavine_pinned_apps_upsert: {
    method: 'PUT',
    path: fixed('/pinned-applications/by-target'),
    body: (a) => ({
      document_id: a.documentId ?? null,
      ...fields('path', 'title', 'icon')(a),
      position: a.position ?? null,
    }),
  },
  murtavine_pinned_apps_delete: {
    method: 'DELETE',
    path: (a) => `/pinned-applications/${enc(a.id)}`,
    missingIsSuccess: true,
  },
  murtavine_file_drop_status: { method: 'GET', path: (a) => `/file-drops/${enc(a.batchId)}` },

  // Chat and agent runs
  murtavine_chat_project_list: { method: 'GET', path: fixed('/chat-projects') },
  murtavine_chat_project_create: { method: 'POST', path: fixed('/chat-projects'), body: fields('name') },
  murtavine_chat_project_update: {
    method: 'PATCH',
    path: (a) => `/chat-projects/${raw(a.projectId)}`,
    body: fields('name'),
  },
  murtavine_chat_project_delete: { method: 'DELETE', path: (a) => `/chat-projects/${raw(a.projectId)}` },
  murtavine_chat_conversation_list: { method: 'GET', path: fixed('/chat-conversations') },
  murtavine_chat_conversation_create: {
    method: 'POST',
    path: fixed('/chat-conversations'),
    body: fields('message', 'attachments', ['project_id', 'projectId'], 'title', [
      'scoped_murtavine_path',
      'scopedMurtavinePath',
    ]),
  },
  murtavine_chat_conversation_get: {
    method: 'GET',
    path: (a) => `/chat-conversations/${raw(a.conversationId)}`,
  },
  murtavine_chat_conversation_update: {
    method: 'PATCH',
    path: (a) => `/chat-conversations/${raw(a.conversationId)}`,
    body: (a) => {
      const body: Record<string, unknown> = {};
      if ('projectId' in a) body.project_id = a.projectId ?? null;
      if ('title' in a) body.title = a.title ?? null;
      return body;
    },
  },
  murtavine_chat_conversation_delete: {
    method: 'DELETE',
    path: (a) => `/chat-conversations/${raw(a.conversationId)}`,
  },
  murtavine_chat_message_append: {
    method: 'POST',
    path: (a) => `/chat-conversations/${raw(a.conversationId)}/messages`,
    body: fields('message', 'attachments'),
  },
  murtavine_chat_partial_recovery_status: {
    method: 'GET',
    path: (a) => `/chat-conversations/${raw(a.conversationId)}/turns/${raw(a.turnId)}/recover-partial-status`,
  },
  murtavine_chat_partial_recover: {
    method: 'POST',
    path: (a) => `/chat-conversations/${raw(a.conversationId)}/turns/${raw(a.turnId)}/recover-partial`,
    body: payload('payload'),
  },
  murtavine_chat_attachment_delete: {
    method: 'DELETE',
    path: fixed('/chat/uploads'),
    body: (a) => a.attachment,
  },
  murtavine_agent_run_create: {
    method: 'POST',
    path: fixed('/agent-runs'),
    body: (a) => ({
      mode: 'deep_research',
      ...fields('task', ['scoped_murtavine_path', 'scopedMurtavinePath'])(a),
    }),
  },
  murtavine_agent_run_get: { method: 'GET', path: (a) => `/agent-runs/${raw(a.runId)}` },

  // Integrations and MCP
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

  // Administration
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
};

const REFUSED: Record<string, string> = {
  murtavine_auth_store_refresh_token: SECURE_STORAGE_UNAVAILABLE,
  murtavine_auth_read_refresh_token: SECURE_STORAGE_UNAVAILABLE,
  murtavine_auth_clear_refresh_token: SECURE_STORAGE_UNAVAILABLE,
  murtavine_mcp_desktop_connect: MCP_OAUTH_DESKTOP_ONLY,
};

/** The names of all commands that a browser can serve. */
export const BROWSER_COMMANDS: readonly string[] = [
  ...Object.keys(ROWS),
  'murtavine_health',
  'murtavine_create_file_drop',
  'murtavine_chat_attachment_upload',
];

const tokenOf = (args: CommandArgs, textOnly = false): string => {
  const value = args.accessToken;
  if (textOnly) return typeof value === 'string' ? value : '';
  return value === undefined || value === null ? '' : String(value);
};

interface FilePayload {
  name: string;
  bytes: number[];
  contentType: string;
}

function asFilePayload(value: unknown): FilePayload | null {
  if (value === null || typeof value !== 'object') return null;
  const record = value as Record<string, unknown>;
  if (typeof record.name !== 'string' || record.name === '' || !Array.isArray(record.bytes)) return null;
  const contentType =
    typeof record.contentType === 'string' && record.contentType !== ''
      ? record.contentType
      : 'application/octet-stream';
  return { name: record.name, bytes: record.bytes as number[], contentType };
}

const fileBlob = (file: FilePayload) => new Blob([new Uint8Array(file.bytes)], { type: file.contentType });

async function health(): Promise<HealthStatus> {
  const answer = await requestServiceJson<unknown>('/health');
  const value =
    answer !== null && typeof answer === 'object' ? (answer as Record<string, unknown>).status : undefined;
  const status = typeof value === 'string' ? value : 'unknown';
  return { ok: status === 'ok' || status === 'healthy', status, baseUrl: serviceApiBase(), root: '' };
}

async function createFileDrop(args: CommandArgs): Promise<unknown> {
  const form = new FormData();
  const files = Array.isArray(args.files) ? args.files : [];
  for (const entry of files) {
    const file = asFilePayload(entry);
    if (file) form.append('files', fileBlob(file), file.name);
  }
  form.append('scope', args.scope === undefined || args.scope === null ? 'private' : String(args.scope));
  const optional: Array<[string, unknown]> = [
    ['destination_path', args.destinationPath],
    ['instructions', args.instructions],
    ['idempotency_key', args.idempotencyKey],
  ];
  for (const [name, value] of optional) {
    if (typeof value === 'string' && value.trim() !== '') form.append(name, value);
  }
  return uploadServiceForm('/file-drops', form, tokenOf(args));
}

async function uploadChatAttachment(args: CommandArgs): Promise<unknown> {
  const file = asFilePayload(args.file);
  if (!file) throw new Error(CHAT_UPLOAD_NEEDS_FILE);
  const form = new FormData();
  form.append('file', fileBlob(file), file.name);
  const answer = await uploadServiceForm<Record<string, unknown>>('/chat/uploads', form, tokenOf(args));
  return { ...(answer ?? {}), status: 'ready' };
}

export async function webCommandFallback(command: string, args: CommandArgs = {}): Promise<unknown> {
  const refusal = Object.prototype.hasOwnProperty.call(REFUSED, command) ? REFUSED[command] : undefined;
  if (refusal !== undefined) throw new Error(refusal);
  if (command === 'murtavine_health') return health();
  if (command === 'murtavine_create_file_drop') return createFileDrop(args);
  if (command === 'murtavine_chat_attachment_upload') return uploadChatAttachment(args);

  const row = Object.prototype.hasOwnProperty.call(ROWS, command) ? ROWS[command] : undefined;
  if (!row) throw new Error(`${UNSUPPORTED_COMMAND_PREFIX}${command}`);

  const body = row.body?.(args);
  const options: Parameters<typeof requestServiceJson>[1] = { method: row.method };
  if (body !== undefined) options.body = JSON.stringify(body);
  if (!row.noToken) {
    options.bearerToken = tokenOf(args, command === 'murtavine_read_document_by_path');
  }
  try {
    const answer = await requestServiceJson(row.path(args), options);
    return row.result ? row.result(answer) : answer;
  } catch (error) {
    if (row.missingIsSuccess && error instanceof MurtavineHttpError && error.httpStatus === 404) {
      return undefined;
    }
    throw error;
  }
}
