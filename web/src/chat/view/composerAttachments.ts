// What the composer keeps of an attachment; the upload rows fill in the rest.
import type { ChatAttachmentRef } from '../types';

export interface ComposerAttachment {
  id: string;
  status: 'uploading' | 'ready' | 'failed' | string;
  backendAttachment?: ChatAttachmentRef;
  [key: string]: unknown;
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
