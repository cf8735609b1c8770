// Which files the composer uploads, and the type it names when the browser gives none.

export const chatUploadExtensions = [
  '.md',
  '.markdown',
  '.mdx',
  '.html',
  '.htm',
  '.txt',
  '.csv',
  '.tsv',
  '.json',
  '.yaml',
  '.yml',
  '.png',
  '.jpg',
  '.jpeg',
  '.gif',
  '.webp',
  '.docx',
  '.xlsx',
  '.pptx',
  '.pdf',
  '.zip',
  '.tar',
  '.gz',
  '.tgz',
  '.7z',
  '.rar',
] as const;

/** What the file chooser offers. */
export const CHAT_UPLOAD_ACCEPT = chatUploadExtensions.join(',');

export const ATTACHMENT_TEXTS = {
  refusedName:
    'Supported file types include text files, images, Office files, and PDFs. Archives are rejected after upload with guidance.',
  loginToUpload: 'Log in before uploading files.',
  uploadFailed: 'Upload failed.',
  attach: 'Attach files',
  uploading: 'Uploading',
  uploadingIcon: 'Uploading attachment',
  retry: 'Retry',
  removeTooltip: 'Remove attachment',
  composerDrop: 'Drop files to attach them',
  bodyDrop: 'Drop files to attach them to chat',
} as const;

// Archives pass here on purpose: the service judges them and says why it refuses.
export function isAllowedUploadName(name: string): boolean {
  const lower = name.trim().toLowerCase();
  return chatUploadExtensions.some((ending) => lower.endsWith(ending));
}

const CONTENT_TYPES: ReadonlyArray<readonly [readonly string[], string]> = [
  [['.csv'], 'text/csv'],
  [['.md', '.markdown'], 'text/markdown'],
  [['.png'], 'image/png'],
  [['.jpg', '.jpeg'], 'image/jpeg'],
  [['.webp'], 'image/webp'],
  [['.xlsx'], 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'],
];

export function guessUploadContentType(name: string): string {
  const lower = name.trim().toLowerCase();
  for (const [endings, type] of CONTENT_TYPES) {
    if (endings.some((ending) => lower.endsWith(ending))) return type;
  }
  return 'text/plain';
}

/** Ids made at the add: its epoch milliseconds, the position in the batch and the name. */
export function composerAttachmentId(nowMs: number, index: number, name: string): string {
  return `${nowMs}-${index}-${name}`;
}
