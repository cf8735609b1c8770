// The chat and agent-run commands as the browser sends them to the service.
import {
  asFilePayload,
  fields,
  fileBlob,
  fixed,
  payload,
  raw,
  registerBrowserCommands,
  tokenOf,
  uploadServiceForm,
  type CommandArgs,
} from '../platform';

export const CHAT_UPLOAD_NEEDS_FILE = 'Chat attachment upload requires a file payload.';

async function uploadChatAttachment(args: CommandArgs): Promise<unknown> {
  const file = asFilePayload(args.file);
  if (!file) throw new Error(CHAT_UPLOAD_NEEDS_FILE);
  const form = new FormData();
  form.append('file', fileBlob(file), file.name);
  const answer = await uploadServiceForm<Record<string, unknown>>('/chat/uploads', form, tokenOf(args));
  return { ...(answer ?? {}), status: 'ready' };
}

registerBrowserCommands({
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
  murtavine_chat_attachment_upload: { handle: uploadChatAttachment },
  murtavine_agent_run_create: {
    method: 'POST',
    path: fixed('/agent-runs'),
    body: (a) => ({
      mode: 'deep_research',
      ...fields('task', ['scoped_murtavine_path', 'scopedMurtavinePath'])(a),
    }),
  },
  murtavine_agent_run_get: { method: 'GET', path: (a) => `/agent-runs/${raw(a.runId)}` },
});
