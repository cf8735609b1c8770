// File drops: the records the service answers and the texts the File Drop
// screen shows for them.

export interface FileDropFile {
  id: string | null;
  filename: string | null;
  original_filename: string | null;
  name: string | null;
  status: string;
  path: string | null;
  raw_path: string | null;
  error: string | null;
  error_message: string | null;
  error_code: string | null;
  size_bytes: number | null;
  content_type: string | null;
}

export interface FileDropBatch {
  batch_id: string;
  status: string;
  scope: string;
  destination_path: string;
  files: FileDropFile[];
  created_at: string;
  updated_at: string;
}

export interface FileDropUploadFile {
  name: string;
  contentType: string;
  bytes: number[];
}

export interface CreateFileDropArgs {
  accessToken: string;
  files: FileDropUploadFile[];
  scope: string;
  destinationPath?: string;
  instructions?: string;
  idempotencyKey?: string;
}

export const fileDropEndStatuses: readonly string[] = ['completed', 'partial_failed', 'failed'];
export const MAX_FILES_PER_DROP = 25;
export const FILE_DROP_POLL_MS = 1400;
export const FILE_DROP_ACCEPT = '.md,.markdown,.txt,.csv,text/markdown,text/plain,text/csv';
export const FILE_DROP_TEXTS = {
  heading: 'File Drop',
  empty: 'Drop files or choose from disk',
  choose: 'Choose files',
  upload: 'Upload',
  uploading: 'Uploading',
  signedOut: 'Log in before uploading files.',
  noFiles: 'Choose at least one file.',
} as const;

export const isFileDropEnded = (status: string) => fileDropEndStatuses.includes(status);

/** Keeps the first files of a choice, in its order; the rest go without notice. */
export function chooseFileDropFiles<T>(files: ArrayLike<T>): T[] {
  return Array.from(files).slice(0, MAX_FILES_PER_DROP);
}

export function fileDropSelectionLabel(files: ReadonlyArray<{ name: string }>): string {
  if (files.length === 0) return FILE_DROP_TEXTS.empty;
  if (files.length === 1) return files[0]!.name;
  return `${files.length} files selected`;
}

/** Only the first underscore becomes a blank: "partial_failed" reads as two words. */
export const fileDropStatusLabel = (status: string): string => status.replace('_', ' ');

type NamedFile = Partial<Pick<FileDropFile, 'filename' | 'original_filename' | 'name'>>;

export const fileDropFileName = (file: NamedFile): string =>
  file.filename ?? file.original_filename ?? file.name ?? 'File';

export const fileDropFileError = (
  file: Partial<Pick<FileDropFile, 'error' | 'error_message'>>,
): string | null => file.error ?? file.error_message ?? null;

export function fileDropRowKey(file: Partial<FileDropFile>, index: number): string {
  return file.id ?? file.path ?? file.raw_path ?? `${fileDropFileName(file)}-${index}`;
}

export async function toFileDropUploadFile(file: File): Promise<FileDropUploadFile> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  return {
    name: file.name,
    contentType: file.type === '' ? 'application/octet-stream' : file.type,
    bytes: Array.from(bytes),
  };
}

/** A fresh key per submit, so a retried request never files a batch twice. */
export function newIdempotencyKey(): string {
  const source = globalThis.crypto;
  if (source !== undefined && typeof source.randomUUID === 'function') return source.randomUUID();
  return String(Date.now());
}
