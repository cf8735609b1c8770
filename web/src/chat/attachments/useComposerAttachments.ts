// The composer's attachment actions: add, upload, retry and remove, each for
// the chat the composer shows when it is called.
import { useCallback, useRef } from 'react';
import type { ComposerAttachment } from '../view/composerAttachments';
import { deleteChatAttachment, uploadChatAttachment } from './attachmentCommands';
import {
  canRetryAttachment,
  changeAttachment,
  failedState,
  mergeAttachments,
  newComposerAttachments,
  readyState,
  referenceToDelete,
  uploadFailureText,
  uploadingState,
} from './attachmentList';
import { ATTACHMENT_TEXTS, guessUploadContentType } from './uploadNames';

export type AttachmentListUpdate = (
  chatKey: string,
  update: (previous: ComposerAttachment[]) => ComposerAttachment[],
) => void;

export interface ComposerAttachmentInputs {
  accessToken: string | null | undefined;
  chatKey: string;
  attachments: readonly ComposerAttachment[];
  onAttachmentsChange: AttachmentListUpdate | undefined;
}

async function fileBytes(file: File): Promise<number[]> {
  // The bridge takes one number per byte; the cost of this copy is benchmarked
  // (attachment-upload). A plain loop: Array.from walks the iterator, more slowly.
  const view = new Uint8Array(await file.arrayBuffer());
  const bytes = new Array<number>(view.length);
  for (let i = 0; i < view.length; i += 1) bytes[i] = view[i] as number;
  return bytes;
}

export function useComposerAttachments(inputs: ComposerAttachmentInputs) {
  const inputsRef = useRef(inputs);
  inputsRef.current = inputs;
  const uploadInChat = useCallback(async (chatKey: string, id: string, file: File) => {
    const change = (update: (item: ComposerAttachment) => ComposerAttachment) =>
      inputsRef.current.onAttachmentsChange?.(chatKey, (list) => changeAttachment(list, id, update));
    const token = inputsRef.current.accessToken;
    if (!token) {
      change((item) => failedState(item, ATTACHMENT_TEXTS.loginToUpload));
      return;
    }
    try {
      const bytes = await fileBytes(file);
      const ref = await uploadChatAttachment(token, {
        name: file.name,
        contentType: file.type !== '' ? file.type : guessUploadContentType(file.name),
        bytes,
      });
      change((item) => readyState(item, ref));
    } catch (failure) {
      change((item) => failedState(item, uploadFailureText(failure)));
    }
  }, []);

  const uploadComposerAttachment = useCallback(
    (id: string, file: File) => uploadInChat(inputsRef.current.chatKey, id, file),
    [uploadInChat],
  );

  const addComposerFiles = useCallback(
    (files: readonly File[]) => {
      if (files.length === 0) return;
      const { chatKey, onAttachmentsChange } = inputsRef.current;
      const added = newComposerAttachments(files, Date.now());
      onAttachmentsChange?.(chatKey, (list) => mergeAttachments(list, added));
      const toUpload = added.filter((item) => item.status === 'uploading');
      if (toUpload.length === 0) return;
      // The chips draw first; then every upload starts at once.
      requestAnimationFrame(() => {
        setTimeout(() => {
          for (const item of toUpload) if (item.file) void uploadInChat(chatKey, item.id, item.file);
        }, 0);
      });
    },
    [uploadInChat],
  );

  const retryComposerAttachment = useCallback(
    (id: string) => {
      const { chatKey, attachments, onAttachmentsChange } = inputsRef.current;
      const item = attachments.find((entry) => entry.id === id);
      if (!item || !canRetryAttachment(item) || !item.file) return;
      const file = item.file;
      onAttachmentsChange?.(chatKey, (list) => changeAttachment(list, id, uploadingState));
      void uploadInChat(chatKey, id, file);
    },
    [uploadInChat],
  );

  const removeComposerAttachment = useCallback((id: string) => {
    const { chatKey, attachments, accessToken, onAttachmentsChange } = inputsRef.current;
    const ref = referenceToDelete(
      attachments.find((entry) => entry.id === id),
      accessToken,
    );
    onAttachmentsChange?.(chatKey, (list) => list.filter((entry) => entry.id !== id));
    if (ref && accessToken) deleteChatAttachment(accessToken, ref).catch(() => undefined);
  }, []);

  return { addComposerFiles, uploadComposerAttachment, retryComposerAttachment, removeComposerAttachment };
}
