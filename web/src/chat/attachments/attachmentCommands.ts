// The two upload commands; in a plain browser the chat's browser rows perform them.
import { invokeCommand } from '../../platform';
import '../browserCommands';
import type { ChatAttachmentRef } from '../types';

export interface ChatAttachmentUploadFile {
  name: string;
  contentType: string;
  bytes: number[];
}

export const uploadChatAttachment = (accessToken: string, file: ChatAttachmentUploadFile) =>
  invokeCommand<ChatAttachmentRef>('murtavine_chat_attachment_upload', { accessToken, file });

export const deleteChatAttachment = (accessToken: string, attachment: ChatAttachmentRef) =>
  invokeCommand<unknown>('murtavine_chat_attachment_delete', { accessToken, attachment });
