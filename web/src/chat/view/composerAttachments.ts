// What the composer keeps of an attachment, and what a send takes of the list.
import type { ChatAttachmentRef } from '../types';

export type ComposerAttachmentStatus = 'uploading' | 'ready' | 'failed';

export interface ComposerAttachment {
  id: string;
  /** Kept for a retry. */
  file?: File;
  filename: string;
  status: ComposerAttachmentStatus;
  error?: string;
  /** Present exactly while the status is "ready". */
  backendAttachment?: ChatAttachmentRef;
}

/** Sending waits for every upload and refuses a failed one. */
export function attachmentsAllowSending(attachments: readonly ComposerAttachment[]): boolean {
  return attachments.every((item) => item.status !== 'uploading' && item.status !== 'failed');
}

export function backendAttachmentsOf(attachments: readonly ComposerAttachment[]): ChatAttachmentRef[] {
  const refs: ChatAttachmentRef[] = [];
  for (const item of attachments) {
    if (item.status === 'ready' && item.backendAttachment) refs.push(item.backendAttachment);
  }
  return refs;
}
