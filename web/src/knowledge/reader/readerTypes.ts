// The reader pane's state, one value for the pane and one per chat.
import type { KnowledgeDocument } from '../fileBrowser/documentKinds';

export type DocumentReaderStatus = 'closed' | 'loading' | 'ready' | 'error';
export type DocumentReaderView = 'document' | 'folder' | 'asset';

export interface DocumentReaderState {
  status: DocumentReaderStatus;
  /** Absent means "document". */
  view?: DocumentReaderView;
  /** The path that answered, after any fallback. */
  path: string | null;
  /** What was asked for: the path, or the link text decoded. */
  target: string | null;
  title?: string;
  document: KnowledgeDocument | null;
  error: string;
  objectUrl?: string;
  contentType?: string | null;
}

export const closedReaderState: DocumentReaderState = {
  status: 'closed',
  path: null,
  target: null,
  document: null,
  error: '',
};

/** What the reader reads of a citation source. */
export interface ChatSourceLike {
  id: string;
  kind: string;
  path?: string | null;
  absolutePath?: string | null;
  documentId?: string | null;
  title?: string | null;
  url?: string | null;
}

export interface PathHint {
  type?: string | null;
  contentType?: string | null;
}

export type PathKind = 'document' | 'folder' | 'image' | 'pdf' | 'other';

export const viewOf = (state: Pick<DocumentReaderState, 'view'>): DocumentReaderView =>
  state.view ?? 'document';
