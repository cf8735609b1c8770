// The prompt box: type, send, steer a running turn or stop it.
import { memo, useEffect, useRef, type DragEvent, type FormEvent, type KeyboardEvent } from 'react';
import {
  ATTACHMENT_TEXTS,
  AttachmentChips,
  CHAT_UPLOAD_ACCEPT,
  composerDragHasFiles,
  useComposerAttachments,
  UploadIcon,
  useFileDrop,
  type DroppedFileBatch,
} from '../attachments';

import { DictationButton, DictationNotice, useDictation } from '../../speech';
import type { ChatAttachmentRef } from '../types';
import {
  attachmentsAllowSending,
  backendAttachmentsOf,
  type ComposerAttachment,
} from './composerAttachments';

export const COMPOSER_TEXTS = {
  label: 'Ask Murtavine',
  placeholder: 'Ask Murtavine to search or summarize a document...',
  send: 'Send message',
  steer: 'Send steering instruction',
  stop: 'Stop generation',
} as const;

export interface ChatComposerProps {
  accessToken?: string | null;
  chatKey: string;
  composerResetKey?: number;
  draft: string;
  attachments: readonly ComposerAttachment[];
  isBusy: boolean;
  onAttachmentsChange?: (
    chatKey: string,
    update: (previous: ComposerAttachment[]) => ComposerAttachment[],
  ) => void;
  onDraftChange: (chatKey: string, text: string) => void;
  /** Any chat's stored draft: a transcript joins the chat it was spoken in. */
  readDraft?: (chatKey: string) => string | undefined;
  onOpenDictationSettings?: () => void;
  /** Files dropped on the chat body, taken once by the composer of their chat. */
  droppedFileBatch?: DroppedFileBatch | null;
  onDroppedFilesConsumed?: (batchId: number) => void;
  onStop: () => void;
  submitChat: (input: { prompt: string; attachments: ChatAttachmentRef[] }) => Promise<boolean>;
}

// The list above draws again while an answer streams; the composer's own props stay put.
export const ChatComposer = memo(function ChatComposer({
  accessToken,
  chatKey,
  composerResetKey = 0,
  draft,
  attachments,
  isBusy,
  onAttachmentsChange,
  onDraftChange,
  readDraft,
  onOpenDictationSettings,
  droppedFileBatch = null,
  onDroppedFilesConsumed,
  onStop,
  submitChat,
}: ChatComposerProps) {
  const { addComposerFiles, retryComposerAttachment, removeComposerAttachment } = useComposerAttachments({
    accessToken,
    chatKey,
    attachments,
    onAttachmentsChange,
  });
  const dictation = useDictation({ chatKey, draft, onDraftChange, readDraft });
  const drop = useFileDrop(composerDragHasFiles, (event: DragEvent<HTMLElement>) => {
    event.preventDefault();
    const files = Array.from(event.dataTransfer.files ?? []);
    if (files.length > 0) addComposerFiles(files);
  });
  const takenBatch = useRef<number | null>(null);
  useEffect(() => {
    if (!droppedFileBatch || droppedFileBatch.id === takenBatch.current) return;
    if (droppedFileBatch.chatKey !== chatKey) return;
    takenBatch.current = droppedFileBatch.id;
    addComposerFiles(droppedFileBatch.files);
    onDroppedFilesConsumed?.(droppedFileBatch.id);
  }, [droppedFileBatch, chatKey, addComposerFiles, onDroppedFilesConsumed]);

  const textArea = useRef<HTMLTextAreaElement | null>(null);
  const fileInput = useRef<HTMLInputElement | null>(null);
  const trimmed = draft.trim();
  const canSend = trimmed !== '' && attachmentsAllowSending(attachments);
  const showSend = !isBusy || trimmed !== '';

  // Each chat's composer takes the focus once it shows, but never from an open dialog.
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      if (document.querySelector('[aria-modal="true"]') === null) textArea.current?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [chatKey]);

  const { reset: endDrag } = drop;
  useEffect(() => {
    endDrag();
    if (fileInput.current) fileInput.current.value = '';
  }, [composerResetKey, endDrag]);

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (!canSend) return;
    const taken = await submitChat({ prompt: trimmed, attachments: backendAttachmentsOf(attachments) });
    if (taken && fileInput.current) fileInput.current.value = '';
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    if (canSend) event.currentTarget.form?.requestSubmit();
  };

  const sendLabel = isBusy ? COMPOSER_TEXTS.steer : COMPOSER_TEXTS.send;
  return (
    <form
      className={drop.active ? 'composer composer--drag-active' : 'composer'}
      onSubmit={(event) => void submit(event)}
      {...drop.handlers}
    >
      <input
        ref={fileInput}
        type="file"
        multiple
        hidden
        tabIndex={-1}
        aria-hidden="true"
        accept={CHAT_UPLOAD_ACCEPT}
        onChange={(event) => {
          const files = Array.from(event.target.files ?? []);
          // Cleared so that choosing the same file again adds it again.
          event.target.value = '';
          addComposerFiles(files);
        }}
      />
      <textarea
        ref={textArea}
        aria-label={COMPOSER_TEXTS.label}
        placeholder={COMPOSER_TEXTS.placeholder}
        rows={4}
        value={draft}
        onChange={(event) => onDraftChange(chatKey, event.target.value)}
        onKeyDown={onKeyDown}
      />
      {drop.active && (
        <div className="composer-drop-target" aria-hidden="true">
          {ATTACHMENT_TEXTS.composerDrop}
        </div>
      )}
      <AttachmentChips
        items={attachments}
        onRemove={removeComposerAttachment}
        onRetry={retryComposerAttachment}
      />
      <DictationNotice text={dictation.notice} />
      <div className="composer-actions">
        <div className="composer-actions-left">
          {accessToken && (
            <button
              type="button"
              className="composer-attach"
              aria-label={ATTACHMENT_TEXTS.attach}
              title={ATTACHMENT_TEXTS.attach}
              onClick={() => fileInput.current?.click()}
            >
              <UploadIcon size={17} />
            </button>
          )}
        </div>
        <div className="composer-actions-right">
          {dictation.desktop && (
            <DictationButton
              status={dictation.status}
              available={dictation.available}
              onToggle={() => void dictation.toggleDictation()}
              onOpenSettings={() => onOpenDictationSettings?.()}
            />
          )}
          {isBusy && (
            <button
              type="button"
              className="composer-stop"
              aria-label={COMPOSER_TEXTS.stop}
              title={COMPOSER_TEXTS.stop}
              onClick={onStop}
            >
              <span className="composer-stop-square" aria-hidden="true" />
            </button>
          )}
          {showSend && (
            <button
              type="submit"
              className="composer-send"
              aria-label={sendLabel}
              title={sendLabel}
              disabled={!canSend}
            >
              ↑
            </button>
          )}
        </div>
      </div>
    </form>
  );
});
