// What the window holds of the knowledge subsystem until its own stores land:
// a closed document reader. It keeps the shape the window calls, so the real
// one replaces it whole.
import { useCallback, useState } from 'react';

export type DocumentReaderStatus = 'closed' | 'loading' | 'ready' | 'error';

export interface DocumentReaderState {
  status: DocumentReaderStatus;
  path: string | null;
}

const CLOSED_READER: DocumentReaderState = { status: 'closed', path: null };

export function useDocumentOpening() {
  const [documentReader, setDocumentReader] = useState<DocumentReaderState>(CLOSED_READER);
  const resetDocumentReader = useCallback(() => setDocumentReader(CLOSED_READER), []);
  const clearStoredDocumentReaders = useCallback(() => undefined, []);
  return { documentReader, resetDocumentReader, clearStoredDocumentReaders };
}
