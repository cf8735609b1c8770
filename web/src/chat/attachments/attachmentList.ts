// The rules of one chat's attachment list, apart from the uploads themselves.
import type { ChatAttachmentRef } from '../types';
import type { ComposerAttachment } from '../view/composerAttachments';
import { ATTACHMENT_TEXTS, composerAttachmentId, isAllowedUploadName } from './uploadNames';

export function newComposerAttachments(files: readonly File[], nowMs: number): ComposerAttachment[] {
  return files.map((file, index) => {
    const id = composerAttachmentId(nowMs, index, file.name);
    return isAllowedUploadName(file.name)
      ? { id, file, filename: file.name, status: 'uploading' }
      : { id, file, filename: file.name, status: 'failed', error: ATTACHMENT_TEXTS.refusedName };
  });
}

/** An entry with a known id is replaced where it stands; the rest follow in the order given. */
export function mergeAttachments(
  previous: readonly ComposerAttachment[],
  added: readonly ComposerAttachment[],
): ComposerAttachment[] {
  const byId = new Map(added.map((item) => [item.id, item]));
  const merged = previous.map((item) => {
    const replacement = byId.get(item.id);
    if (!replacement) return item;
    byId.delete(item.id);
    return replacement;
  });
  return [...merged, ...added.filter((item) => byId.has(item.id))];
}

export function changeAttachment(
  list: readonly ComposerAttachment[],
  id: string,
  change: (item: ComposerAttachment) => ComposerAttachment,
): ComposerAttachment[] {
  // A removed entry stays removed: a late upload answer finds nothing to change.
  if (!list.some((item) => item.id === id)) return list as ComposerAttachment[];
  return list.map((item) => (item.id === id ? change(item) : item));
}

export const uploadingState = (item: ComposerAttachment): ComposerAttachment => ({
  id: item.id,
  ...(item.file ? { file: item.file } : {}),
  filename: item.filename,
  status: 'uploading',
});

export const readyState = (item: ComposerAttachment, ref: ChatAttachmentRef): ComposerAttachment => ({
  ...uploadingState(item),
  status: 'ready',
  backendAttachment: ref,
});

export const failedState = (item: ComposerAttachment, error: string): ComposerAttachment => ({
  ...uploadingState(item),
  status: 'failed',
  error,
});

/** A refused name keeps its refusal: only failed uploads of allowed names try again. */
export const canRetryAttachment = (item: ComposerAttachment | undefined): boolean =>
  item !== undefined &&
  item.status === 'failed' &&
  isAllowedUploadName(item.filename) &&
  item.file !== undefined;

/** The reference a removal deletes on the service, or null when it only leaves the list. */
export function referenceToDelete(
  item: ComposerAttachment | undefined,
  accessToken: string | null | undefined,
): ChatAttachmentRef | null {
  if (!accessToken || !item || item.status !== 'ready' || !item.backendAttachment) return null;
  return item.backendAttachment;
}

/** The text under a failed chip: the failure's own message, native or from the page. */
export function uploadFailureText(failure: unknown): string {
  let message: unknown;
  if (failure instanceof Error) message = failure.message;
  else if (failure !== null && typeof failure === 'object')
    message = (failure as { message?: unknown }).message;
  else message = failure;
  return typeof message === 'string' && message.trim() !== '' ? message : ATTACHMENT_TEXTS.uploadFailed;
}
