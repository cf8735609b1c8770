// Saving a document's text as a local file: the desktop program asks where
// through the system's save dialog; a browser downloads it.
import { downloadBlob, isDesktopRuntime, replaceHiddenControls } from '../../platform';
import { saveTextFile } from '../commands';
import { isHtmlDocument, lastPathSegment, type KnowledgeDocument } from './documentKinds';

const MAX_NAME_UNITS = 120;
const present = (text: string | null | undefined): text is string => typeof text === 'string' && text !== '';

export function cleanSaveName(name: string): string {
  const cleaned = name
    .trim()
    .replace(/[\\/:*?"<>|]+/g, '-')
    .replace(/\s+/g, ' ');
  // A bidi or control character left in a suggested name could make it read as another one.
  const shown = replaceHiddenControls(cleaned, () => '-').slice(0, MAX_NAME_UNITS);
  return shown === '' ? 'document' : shown;
}

export function saveFileName(
  document: Pick<KnowledgeDocument, 'path' | 'title'>,
  name: string | null | undefined,
  extension: string,
): string {
  const fromPath = present(document.path) ? lastPathSegment(document.path) : '';
  const base = [name, document.title, fromPath].find(present) ?? 'document';
  return `${cleanSaveName(base.replace(/\.[^.]+$/, ''))}.${extension}`;
}

export function downloadTextFile(contents: string, contentType: string, fileName: string): void {
  downloadBlob(new Blob([contents], { type: contentType }), fileName);
}

export async function saveDocumentAs(document: KnowledgeDocument, name?: string | null): Promise<void> {
  const html = isHtmlDocument(document);
  const extension = html ? 'html' : 'md';
  const contentType = html ? 'text/html' : 'text/markdown';
  const filename = saveFileName(document, name, extension);
  if (isDesktopRuntime()) {
    await saveTextFile({ contents: document.content, extension, filename });
    return;
  }
  downloadTextFile(document.content, contentType, filename);
}
