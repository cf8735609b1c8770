// A source an answer cites; the Markdown view turns its citation markers into links to it.
export type ChatSourceKind = 'web_search_result' | 'murtavine_document' | 'unknown';

export interface ChatSource {
  id: string;
  kind: ChatSourceKind;
  path: string;
  absolutePath?: string;
  title: string;
  content: string;
  citationIndex: number;
  documentId?: string;
  lineNumber?: number;
  lineEnd?: number;
  quote?: string;
  url?: string;
}
