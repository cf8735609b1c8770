import { beforeEach, describe, expect, it } from 'vitest';
import { stubFetch, type RecordedRequest } from '../test/fakeFetch';
import { invokeCommand } from '../platform/invokeCommand';
import { MurtavineHttpError } from '../platform/httpService';
import { resetServerOriginForTests, setMurtavineBaseUrl } from '../platform/serverAddress';
import {
  browserCommandNames,
  loadBrowserCommandSources,
  webCommandFallback,
} from '../platform/browserFallback';
import './features';

const BASE = 'https://hub.example/v1';
const T = { accessToken: 'tok' };

type Row = [command: string, args: Record<string, unknown>, method: string, path: string, body?: unknown];

// Every service command of the browser runtime: method, path and JSON body.
const ROWS: Row[] = [
  [
    'murtavine_auth_login',
    { email: 'a@b.c', password: 'pw' },
    'POST',
    '/auth/login',
    { email: 'a@b.c', password: 'pw' },
  ],
  [
    'murtavine_auth_register',
    { email: 'a@b.c', password: 'pw', inviteKey: 'K', fullName: 'N' },
    'POST',
    '/auth/register',
    { email: 'a@b.c', invite_key: 'K', password: 'pw', full_name: 'N' },
  ],
  [
    'murtavine_auth_register',
    { email: 'a@b.c', password: 'pw', inviteKey: 'K' },
    'POST',
    '/auth/register',
    { email: 'a@b.c', invite_key: 'K', password: 'pw' },
  ],
  ['murtavine_auth_refresh', { refreshToken: 'r' }, 'POST', '/auth/refresh', { refresh_token: 'r' }],
  ['murtavine_auth_logout', { refreshToken: 'r' }, 'POST', '/auth/logout', { refresh_token: 'r' }],
  ['murtavine_auth_update_current_user', { ...T, fullName: null }, 'PATCH', '/auth/me', { full_name: null }],
  [
    'murtavine_auth_change_password',
    { ...T, currentPassword: ' a ', newPassword: 'b' },
    'POST',
    '/auth/me/password',
    { current_password: ' a ', new_password: 'b' },
  ],
  [
    'murtavine_read_document_by_path',
    { ...T, path: '/~/raw/a b/ü.md' },
    'GET',
    '/knowledge/documents/~/raw/a%20b/%C3%BC.md',
  ],
  ['murtavine_knowledge_tree', T, 'GET', '/knowledge/tree?path=~%2Fraw&depth=1'],
  ['murtavine_knowledge_tree', { ...T, path: 'a&b', depth: 3 }, 'GET', '/knowledge/tree?path=a%26b&depth=3'],
  ['murtavine_knowledge_folders', T, 'GET', '/knowledge/folders'],
  [
    'murtavine_knowledge_folder_create',
    { ...T, name: 'F' },
    'POST',
    '/knowledge/folders',
    { name: 'F', members: [] },
  ],
  [
    'murtavine_knowledge_folder_update',
    { ...T, folderId: 'f1', name: 'G' },
    'PATCH',
    '/knowledge/folders/f1',
    { name: 'G' },
  ],
  ['murtavine_knowledge_folder_delete', { ...T, folderId: 'f1' }, 'DELETE', '/knowledge/folders/f1'],
  [
    'murtavine_knowledge_folder_member_update',
    { ...T, folderId: 'f1', userId: 'u1', role: 'editor' },
    'PUT',
    '/knowledge/folders/f1/members/u1',
    { role: 'editor' },
  ],
  [
    'murtavine_knowledge_folder_member_add_by_email',
    { ...T, folderId: 'f1', email: 'x@y.z', role: 'viewer' },
    'PUT',
    '/knowledge/folders/f1/members/by-email',
    { email: 'x@y.z', role: 'viewer' },
  ],
  [
    'murtavine_knowledge_folder_member_delete',
    { ...T, folderId: 'f1', userId: 'u1' },
    'DELETE',
    '/knowledge/folders/f1/members/u1',
  ],
  [
    'murtavine_knowledge_document_update_content',
    { ...T, path: 'a/b.html', content: 'c', revision: 2, metadata: {}, origin: 'o' },
    'PUT',
    '/knowledge/documents/a/b.html/update',
    { content: 'c', revision: 2, metadata: {}, origin: 'o' },
  ],
  [
    'murtavine_knowledge_document_toggle_live_sync',
    { ...T, path: 'a.html', enabled: true },
    'PUT',
    '/knowledge/documents/a.html/live-sync',
    { enabled: true },
  ],
  [
    'murtavine_knowledge_document_brain_handoff',
    { ...T, path: 'p', syncRootHtml: true },
    'POST',
    '/knowledge/documents/brain-handoff',
    { path: 'p', sync_root_html: true },
  ],
  ['murtavine_pinned_apps_list', T, 'GET', '/pinned-applications'],
  [
    'murtavine_pinned_apps_upsert',
    { ...T, path: 'p', title: 't', icon: 'i' },
    'PUT',
    '/pinned-applications/by-target',
    { document_id: null, path: 'p', title: 't', icon: 'i', position: null },
  ],
  ['murtavine_pinned_apps_delete', { ...T, id: 'a/b' }, 'DELETE', '/pinned-applications/a%2Fb'],
  ['murtavine_file_drop_status', { ...T, batchId: 'b 1' }, 'GET', '/file-drops/b%201'],
  ['murtavine_chat_project_list', T, 'GET', '/chat-projects'],
  ['murtavine_chat_project_create', { ...T, name: 'P' }, 'POST', '/chat-projects', { name: 'P' }],
  [
    'murtavine_chat_project_update',
    { ...T, projectId: 'p1', name: 'Q' },
    'PATCH',
    '/chat-projects/p1',
    { name: 'Q' },
  ],
  ['murtavine_chat_project_delete', { ...T, projectId: 'p1' }, 'DELETE', '/chat-projects/p1'],
  ['murtavine_chat_conversation_list', T, 'GET', '/chat-conversations'],
  [
    'murtavine_chat_conversation_create',
    { ...T, message: 'hi', attachments: [], projectId: 'p1', title: 'T', scopedMurtavinePath: '~/x' },
    'POST',
    '/chat-conversations',
    { message: 'hi', attachments: [], project_id: 'p1', title: 'T', scoped_murtavine_path: '~/x' },
  ],
  ['murtavine_chat_conversation_get', { ...T, conversationId: 'c1' }, 'GET', '/chat-conversations/c1'],
  [
    'murtavine_chat_conversation_update',
    { ...T, conversationId: 'c1', projectId: null },
    'PATCH',
    '/chat-conversations/c1',
    { project_id: null },
  ],
  [
    'murtavine_chat_conversation_update',
    { ...T, conversationId: 'c1', title: 'New', setProjectId: true },
    'PATCH',
    '/chat-conversations/c1',
    { title: 'New' },
  ],
  ['murtavine_chat_conversation_delete', { ...T, conversationId: 'c1' }, 'DELETE', '/chat-conversations/c1'],
  [
    'murtavine_chat_message_append',
    { ...T, conversationId: 'c1', message: 'm', attachments: [] },
    'POST',
    '/chat-conversations/c1/messages',
    { message: 'm', attachments: [] },
  ],
  [
    'murtavine_chat_partial_recovery_status',
    { ...T, conversationId: 'c1', turnId: 't1' },
    'GET',
    '/chat-conversations/c1/turns/t1/recover-partial-status',
  ],
  [
    'murtavine_chat_partial_recover',
    { ...T, conversationId: 'c1', turnId: 't1' },
    'POST',
    '/chat-conversations/c1/turns/t1/recover-partial',
    {},
  ],
  [
    'murtavine_chat_attachment_delete',
    { ...T, attachment: { kind: 'file_asset', id: 'x' } },
    'DELETE',
    '/chat/uploads',
    { kind: 'file_asset', id: 'x' },
  ],
  [
    'murtavine_agent_run_create',
    { ...T, task: 'dig' },
    'POST',
    '/agent-runs',
    { mode: 'deep_research', task: 'dig' },
  ],
  ['murtavine_agent_run_get', { ...T, runId: 'r1' }, 'GET', '/agent-runs/r1'],
  ['murtavine_integration_settings_status', T, 'GET', '/integrations/status'],
  ['murtavine_google_integration_status', T, 'GET', '/integrations/google'],
  ['murtavine_google_integration_disconnect', T, 'DELETE', '/integrations/google'],
  ['murtavine_microsoft_integration_status', T, 'GET', '/integrations/microsoft'],
  ['murtavine_microsoft_integration_disconnect', T, 'DELETE', '/integrations/microsoft'],
  ['murtavine_notion_connection_status', T, 'GET', '/integrations/notion/status'],
  ['murtavine_notion_personal_connection_status', T, 'GET', '/integrations/notion/personal/status'],
  [
    'murtavine_notion_configure_token',
    { ...T, label: 'L', notionToken: 'n' },
    'POST',
    '/integrations/notion/internal-token',
    { label: 'L', notion_token: 'n' },
  ],
  [
    'murtavine_notion_configure_personal_token',
    { ...T, notionToken: 'n' },
    'POST',
    '/integrations/notion/personal-token',
    { notion_token: 'n' },
  ],
  ['murtavine_notion_disconnect', T, 'DELETE', '/integrations/notion'],
  ['murtavine_notion_personal_disconnect', T, 'DELETE', '/integrations/notion/personal'],
  ['murtavine_slack_connection_status', T, 'GET', '/integrations/slack/status'],
  [
    'murtavine_slack_configure_bot_token',
    { ...T, label: 'L', botToken: 'b' },
    'POST',
    '/integrations/slack/bot-token',
    { label: 'L', bot_token: 'b' },
  ],
  ['murtavine_mcp_connection_list', T, 'GET', '/integrations/mcp'],
  ['murtavine_mcp_connection_create', T, 'POST', '/integrations/mcp', {}],
  [
    'murtavine_mcp_connection_update',
    { ...T, connectionId: 'c/1', payload: { name: 'n' } },
    'PATCH',
    '/integrations/mcp/c%2F1',
    { name: 'n' },
  ],
  ['murtavine_mcp_connection_delete', { ...T, connectionId: 'c 1' }, 'DELETE', '/integrations/mcp/c%201'],
  ['murtavine_managed_mcp_app_list', T, 'GET', '/integrations/mcp/apps'],
  [
    'murtavine_managed_github_mcp_token',
    { ...T, token: 'g' },
    'POST',
    '/integrations/mcp/apps/github/token',
    { token: 'g' },
  ],
  ['murtavine_managed_mcp_app_connect', T, 'POST', '/integrations/mcp/apps/'],
  [
    'murtavine_managed_mcp_app_disconnect',
    { ...T, appKey: 'git hub' },
    'DELETE',
    '/integrations/mcp/apps/git%20hub',
  ],
  ['murtavine_admin_user_list', T, 'GET', '/admin/users'],
  [
    'murtavine_admin_user_update_role',
    { ...T, userId: 'u/1', role: 'admin' },
    'PATCH',
    '/admin/users/u%2F1/role',
    { role: 'admin' },
  ],
  ['murtavine_admin_user_deactivate', { ...T, userId: 'u1' }, 'POST', '/admin/users/u1/deactivate'],
  ['murtavine_admin_user_delete', { ...T, userId: 'u1' }, 'DELETE', '/admin/users/u1'],
  [
    'murtavine_admin_user_send_password_reset',
    { ...T, userId: 'u1' },
    'POST',
    '/admin/users/u1/password-reset',
  ],
  ['murtavine_admin_invite_list', T, 'GET', '/admin/invites'],
  ['murtavine_admin_invite_create', { ...T, email: 'x@y.z' }, 'POST', '/admin/invites', { email: 'x@y.z' }],
  ['murtavine_admin_invite_revoke', { ...T, inviteId: 'i1' }, 'POST', '/admin/invites/i1/revoke'],
  ['murtavine_admin_email_setup_get', T, 'GET', '/admin/email-setup'],
  [
    'murtavine_admin_email_setup_save',
    { ...T, provider: 'p', senderName: 's', fromAddress: 'f', apiKey: 'k' },
    'PUT',
    '/admin/email-setup',
    { provider: 'p', sender_name: 's', from_address: 'f', api_key: 'k' },
  ],
  ['murtavine_admin_email_setup_verify', T, 'POST', '/admin/email-setup/verify'],
];

const NO_TOKEN = new Set([
  'murtavine_auth_login',
  'murtavine_auth_register',
  'murtavine_auth_refresh',
  'murtavine_auth_logout',
]);

function only(requests: RecordedRequest[]): RecordedRequest {
  expect(requests).toHaveLength(1);
  return requests[0] as RecordedRequest;
}

describe('webCommandFallback', () => {
  beforeEach(async () => {
    resetServerOriginForTests();
    await setMurtavineBaseUrl('https://hub.example');
  });

  it.each(ROWS)('%s %j -> %s %s', async (command, args, method, path, body) => {
    const { requests } = stubFetch();
    await invokeCommand(command, args);
    const request = only(requests);
    expect(request.method).toBe(method);
    expect(request.url).toBe(`${BASE}${path}`);
    expect(request.headers['Content-Type']).toBe('application/json');
    expect(request.body === undefined ? undefined : JSON.parse(String(request.body))).toEqual(body);
    expect(request.headers.Authorization).toBe(NO_TOKEN.has(command) ? undefined : 'Bearer tok');
  });

  it('covers every mapped command in the table above', async () => {
    await loadBrowserCommandSources();
    const tested = new Set([
      ...ROWS.map(([command]) => command),
      'murtavine_health',
      'murtavine_auth_config',
      'murtavine_create_file_drop',
      'murtavine_chat_attachment_upload',
    ]);
    expect(browserCommandNames().filter((c) => !tested.has(c))).toEqual([]);
  });

  it('sends no Authorization header without an access token', async () => {
    const { requests } = stubFetch();
    await webCommandFallback('murtavine_chat_project_list', {});
    expect(only(requests).headers.Authorization).toBeUndefined();
  });

  it.each([
    ['murtavine_auth_store_refresh_token', 'Secure token storage is available in the desktop app.'],
    ['murtavine_auth_read_refresh_token', 'Secure token storage is available in the desktop app.'],
    ['murtavine_auth_clear_refresh_token', 'Secure token storage is available in the desktop app.'],
    ['murtavine_mcp_desktop_connect', 'MCP OAuth is only available in the desktop app.'],
    ['murtavine_chat_attachment_upload', 'Chat attachment upload requires a file payload.'],
    ['speech_list_models', 'Unsupported command for web runtime: speech_list_models'],
    ['murtavine_set_base_url', 'Unsupported command for web runtime: murtavine_set_base_url'],
    ['murtavine_print_document', 'Unsupported command for web runtime: murtavine_print_document'],
    [
      'murtavine_google_integration_desktop_connect',
      'Unsupported command for web runtime: murtavine_google_integration_desktop_connect',
    ],
    ['toString', 'Unsupported command for web runtime: toString'],
  ])('refuses %s without a request', async (command, message) => {
    const { requests } = stubFetch();
    await expect(invokeCommand(command, { ...T, file: { name: '', bytes: [] } })).rejects.toThrow(message);
    expect(requests).toEqual([]);
  });

  it.each([
    ['{"status":"healthy"}', { ok: true, status: 'healthy' }],
    ['{"status":"ok"}', { ok: true, status: 'ok' }],
    ['{"status":"Healthy"}', { ok: false, status: 'Healthy' }],
    ['{"status":3}', { ok: false, status: 'unknown' }],
    ['', { ok: false, status: 'unknown' }],
  ])('health answer %j', async (body, expected) => {
    const { requests } = stubFetch(() => new Response(body, { status: 200 }));
    await expect(invokeCommand('murtavine_health')).resolves.toEqual({
      ...expected,
      baseUrl: BASE,
      root: '',
    });
    expect(only(requests).headers.Authorization).toBeUndefined();
  });

  it('normalises the service auth settings', async () => {
    stubFetch(() => new Response('{"registration_enabled":true,"allowed_registration_domains":["a.b"]}'));
    await expect(invokeCommand('murtavine_auth_config')).resolves.toEqual({
      registrationEnabled: true,
      allowedRegistrationDomains: ['a.b'],
      knowledgeEventsEnabled: false,
    });
  });

  it('answers list results, empty bodies and a vanished pin as the service gives them', async () => {
    stubFetch(() => new Response('{"applications":[{"id":"a"}]}'));
    await expect(invokeCommand('murtavine_pinned_apps_list', T)).resolves.toEqual([{ id: 'a' }]);
    stubFetch(() => new Response(null, { status: 204 }));
    await expect(
      invokeCommand('murtavine_chat_project_delete', { ...T, projectId: 'p' }),
    ).resolves.toBeUndefined();
    stubFetch(() => new Response('{"detail":"gone"}', { status: 404 }));
    await expect(invokeCommand('murtavine_pinned_apps_delete', { ...T, id: 'a' })).resolves.toBeUndefined();
    await expect(
      invokeCommand('murtavine_chat_project_delete', { ...T, projectId: 'p' }),
    ).rejects.toMatchObject({
      name: 'MurtavineHttpError',
      httpStatus: 404,
      message: 'gone',
    });
  });

  it('builds the file-drop form, skipping unusable files', async () => {
    const { requests } = stubFetch(() => new Response('{"batch_id":"b"}'));
    await invokeCommand('murtavine_create_file_drop', {
      ...T,
      files: [
        { name: 'a.txt', bytes: [104, 105], contentType: 'text/plain' },
        { name: '', bytes: [1] },
        { name: 'no-bytes.bin' },
        { name: 'b.bin', bytes: [0] },
      ],
      destinationPath: ' ~/drop ',
      instructions: '   ',
    });
    const request = only(requests);
    expect(request.method).toBe('POST');
    expect(request.url).toBe(`${BASE}/file-drops`);
    expect(request.headers).toEqual({ Authorization: 'Bearer tok' });
    const form = request.body as FormData;
    expect([...form.keys()]).toEqual(['files', 'files', 'scope', 'destination_path']);
    const [first, second] = form.getAll('files') as File[];
    expect(first?.name).toBe('a.txt');
    expect(first?.type).toBe('text/plain');
    expect(await first?.text()).toBe('hi');
    expect(second?.type).toBe('application/octet-stream');
    expect(form.get('scope')).toBe('private');
    expect(form.get('destination_path')).toBe(' ~/drop ');
  });

  it('uploads a chat attachment and marks it ready', async () => {
    const { requests } = stubFetch(() => new Response('{"id":"f1","status":"uploaded"}'));
    await expect(
      invokeCommand('murtavine_chat_attachment_upload', { ...T, file: { name: 'x.png', bytes: [1, 2] } }),
    ).resolves.toEqual({ id: 'f1', status: 'ready' });
    const form = only(requests).body as FormData;
    expect((form.get('file') as File).name).toBe('x.png');
  });

  it('fails with MurtavineHttpError, the fetch error or the JSON error', async () => {
    stubFetch(() => new Response('{"error":{"code":"nope","message":"denied"}}', { status: 403 }));
    const refusal = await invokeCommand('murtavine_admin_user_list', T).catch((e: unknown) => e);
    expect(refusal).toBeInstanceOf(MurtavineHttpError);
    expect(refusal).toMatchObject({ message: 'nope: denied', code: 'nope', httpStatus: 403 });

    stubFetch(() => Promise.reject(new TypeError('Failed to fetch')));
    await expect(invokeCommand('murtavine_admin_user_list', T)).rejects.toThrow('Failed to fetch');

    stubFetch(() => new Response('<html>', { status: 200 }));
    await expect(invokeCommand('murtavine_admin_user_list', T)).rejects.toBeInstanceOf(SyntaxError);
  });
});
