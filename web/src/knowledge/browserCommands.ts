// The knowledge, document, pinned-application and file-drop commands as the
// browser sends them to the service.
import {
  asFilePayload,
  encodeDocumentPath,
  enc,
  fields,
  fileBlob,
  fixed,
  raw,
  registerBrowserCommands,
  tokenOf,
  uploadServiceForm,
  type CommandArgs,
} from '../platform';

export const DOT_SEGMENTS_REFUSED = 'Dot path segments are not allowed';

/**
 * A document path for a URL the browser builds. fetch resolves "." and ".."
 * segments, which would carry the bearer token to another endpoint, so such
 * a path is refused before any request, as the desktop side does.
 */
function documentPath(value: unknown): string {
  const path = raw(value);
  if (path.split('/').some((segment) => segment.trim() === '.' || segment.trim() === '..')) {
    throw { code: 'invalid_path', message: DOT_SEGMENTS_REFUSED, status: null };
  }
  return encodeDocumentPath(path);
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

registerBrowserCommands({
  murtavine_read_document_by_path: {
    method: 'GET',
    path: (a) => `/knowledge/documents/${documentPath(typeof a.path === 'string' ? a.path : '')}`,
    textTokenOnly: true,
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
    path: (a) => `/knowledge/folders/${enc(a.folderId)}`,
    body: fields('name'),
  },
  murtavine_knowledge_folder_delete: {
    method: 'DELETE',
    path: (a) => `/knowledge/folders/${enc(a.folderId)}`,
  },
  murtavine_knowledge_folder_member_update: {
    method: 'PUT',
    path: (a) => `/knowledge/folders/${enc(a.folderId)}/members/${enc(a.userId)}`,
    body: fields('role'),
  },
  murtavine_knowledge_folder_member_add_by_email: {
    method: 'PUT',
    path: (a) => `/knowledge/folders/${enc(a.folderId)}/members/by-email`,
    body: fields('email', 'role'),
  },
  murtavine_knowledge_folder_member_delete: {
    method: 'DELETE',
    path: (a) => `/knowledge/folders/${enc(a.folderId)}/members/${enc(a.userId)}`,
  },
  murtavine_knowledge_document_update_content: {
    method: 'PUT',
    path: (a) => `/knowledge/documents/${documentPath(a.path)}/update`,
    body: fields('content', 'revision', 'metadata', 'origin'),
  },
  murtavine_knowledge_document_toggle_live_sync: {
    method: 'PUT',
    path: (a) => `/knowledge/documents/${documentPath(a.path)}/live-sync`,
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
  murtavine_create_file_drop: { handle: createFileDrop },
});
