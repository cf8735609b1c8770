export {
  AttachmentChips,
  SpinnerIcon,
  UploadIcon,
  type AttachmentChipItem,
  type AttachmentChipsProps,
} from './AttachmentChips';
export { bodyDragHasFiles, composerDragHasFiles, type DroppedFileBatch } from './dragFiles';
export {
  ATTACHMENT_TEXTS,
  CHAT_UPLOAD_ACCEPT,
  chatUploadExtensions,
  guessUploadContentType,
  isAllowedUploadName,
} from './uploadNames';
export { useComposerAttachments } from './useComposerAttachments';
export { useFileDrop } from './useFileDrop';
