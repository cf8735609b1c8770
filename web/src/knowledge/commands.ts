// The knowledge commands, typed; the browser's rows come with their first call.
import { invokeCommand, invokeNative } from '../platform';
import './browserCommandSource';
import type { KnowledgeDocument } from './fileBrowser/documentKinds';
import type { KnowledgeTreeEntry } from './fileBrowser/fileAreaTree';
import type { KnowledgeFolder, WorkspaceUser } from './fileBrowser/folders';
import type { CreateFileDropArgs, FileDropBatch } from './fileDrop/fileDrops';
import type { PinnedApplicationDto } from './pins/pinStore';

// Documents.

export const readDocumentByPath = (accessToken: string, path: string) =>
  invokeCommand<KnowledgeDocument>('murtavine_read_document_by_path', { accessToken, path });

export interface DocumentContentUpdate {
  path: string;
  content: string;
  revision: string | null;
  /** This window's id, so that its own save's event is known as its own. */
  origin: string;
}

export const updateDocumentContent = (accessToken: string, update: DocumentContentUpdate) =>
  invokeCommand<{ revision: string }>('murtavine_knowledge_document_update_content', {
    accessToken,
    path: update.path,
    content: update.content,
    revision: update.revision,
    origin: update.origin,
  });

export const toggleDocumentLiveSync = (accessToken: string, path: string, enabled: boolean) =>
  invokeCommand<unknown>('murtavine_knowledge_document_toggle_live_sync', { accessToken, path, enabled });

// The file areas' tree and the secret folders.

/** One level below the path; anything but a list of entries reads as empty. */
export async function listKnowledgeTree(accessToken: string, path: string): Promise<KnowledgeTreeEntry[]> {
  const answer = await invokeCommand<{ entries?: KnowledgeTreeEntry[] } | null>('murtavine_knowledge_tree', {
    accessToken,
    path,
    depth: 1,
  });
  return Array.isArray(answer?.entries) ? answer.entries : [];
}

export const listKnowledgeFolders = async (accessToken: string) => {
  const answer = await invokeCommand<{ folders?: KnowledgeFolder[] } | null>('murtavine_knowledge_folders', {
    accessToken,
  });
  return Array.isArray(answer?.folders) ? answer.folders : [];
};
export const createKnowledgeFolder = (accessToken: string, name: string, members: unknown[] = []) =>
  invokeCommand<KnowledgeFolder>('murtavine_knowledge_folder_create', { accessToken, name, members });
export const renameKnowledgeFolder = (accessToken: string, folderId: string, name: string) =>
  invokeCommand<KnowledgeFolder>('murtavine_knowledge_folder_update', { accessToken, folderId, name });
export const deleteKnowledgeFolder = (accessToken: string, folderId: string) =>
  invokeCommand<null>('murtavine_knowledge_folder_delete', { accessToken, folderId });
export const updateFolderMember = (accessToken: string, folderId: string, userId: string, role: string) =>
  invokeCommand<KnowledgeFolder>('murtavine_knowledge_folder_member_update', {
    accessToken,
    folderId,
    userId,
    role,
  });
export const addFolderMemberByEmail = (accessToken: string, folderId: string, email: string, role: string) =>
  invokeCommand<KnowledgeFolder>('murtavine_knowledge_folder_member_add_by_email', {
    accessToken,
    folderId,
    email,
    role,
  });
export const deleteFolderMember = (accessToken: string, folderId: string, userId: string) =>
  invokeCommand<null>('murtavine_knowledge_folder_member_delete', { accessToken, folderId, userId });

/** The workspace's active users, whom the members dialog suggests. */
export async function listActiveUsers(accessToken: string): Promise<WorkspaceUser[]> {
  const answer = await invokeCommand<WorkspaceUser[]>('murtavine_admin_user_list', { accessToken });
  return Array.isArray(answer) ? answer.filter((user) => user.is_active === true) : [];
}

// Pinned applications.

export interface PinnedApplicationUpsert {
  documentId: string | null;
  path: string;
  title: string;
  icon: string;
  position: number;
}

export const listPinnedApplications = (accessToken: string) =>
  invokeCommand<PinnedApplicationDto[]>('murtavine_pinned_apps_list', { accessToken });

/** Creates the pin of a path, or updates the one it has. */
export const upsertPinnedApplication = (accessToken: string, pin: PinnedApplicationUpsert) =>
  invokeCommand<PinnedApplicationDto>('murtavine_pinned_apps_upsert', {
    accessToken,
    documentId: pin.documentId,
    path: pin.path,
    title: pin.title,
    icon: pin.icon,
    position: pin.position,
  });

export const deletePinnedApplication = (accessToken: string, id: string) =>
  invokeCommand<unknown>('murtavine_pinned_apps_delete', { accessToken, id });

// File drops.

export const createFileDrop = (args: CreateFileDropArgs) =>
  invokeCommand<FileDropBatch>('murtavine_create_file_drop', { ...args });

export const fileDropStatus = (accessToken: string, batchId: string) =>
  invokeCommand<FileDropBatch>('murtavine_file_drop_status', { accessToken, batchId });

// The desktop program's own save and print; a browser downloads or prints from a popup instead.

export interface TextFileSave {
  contents: string;
  extension: string;
  filename: string;
}

export const saveTextFile = (request: TextFileSave) =>
  invokeCommand<unknown>('murtavine_save_text_file', { request });

export interface PrintRequest {
  html: string;
  title: string;
  /** The page prints itself once it sets a non-empty title. */
  selfPrint?: boolean;
  paperWidthPx?: number;
  paperHeightPx?: number;
}

export const printDocument = (request: PrintRequest) =>
  invokeNative<unknown>('murtavine_print_document', { request });
