// The side pane of the chat workspace: the item the reader opened, its title
// and what it was asked as, and for a ready document the full-screen, print
// and download actions.
import { Download, Maximize2, Minimize2, Printer } from 'lucide-react';
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import {
  DocumentPreview,
  emptyPrintHandles,
  printFromHandles,
  type PrintHandles,
  type PreviewKind,
} from '../fileBrowser/DocumentPreview';
import {
  isDeckDocument,
  isHtmlDocument,
  lastPathSegment,
  type KnowledgeDocument,
} from '../fileBrowser/documentKinds';
import { visibleName } from '../../platform';
import { saveDocumentAs } from '../fileBrowser/saving';
import type { DocumentReaderView } from './readerTypes';
import './documentReader.css';

export const READER_PANE_TEXT = {
  loading: { folder: 'Loading folder...', asset: 'Loading file...', document: 'Loading document...' },
  kindLabel: { folder: 'Folder', asset: 'File', document: 'Source' },
  name: { folder: 'Folder explorer', asset: 'File preview', document: 'Document reader' },
  failed: 'Unable to open this document.',
} as const;

/** The preview's kind for what the reader holds; only exactly "application/pdf" is a PDF. */
export function previewKindOf(
  view: DocumentReaderView | undefined,
  contentType: string | null | undefined,
): PreviewKind {
  if (view === 'folder') return 'folder';
  if (view === 'asset') {
    const type = contentType ?? '';
    if (type.startsWith('image/')) return 'image';
    return type === 'application/pdf' ? 'pdf' : 'other';
  }
  return 'document';
}

const present = (value: string | null | undefined): value is string =>
  typeof value === 'string' && value !== '';
const segmentOf = (value: string | null | undefined) => (present(value) ? lastPathSegment(value) : null);

export interface ShownTitleInput {
  view?: DocumentReaderView;
  title?: string | null;
  target?: string | null;
  path?: string | null;
  document?: Pick<KnowledgeDocument, 'title'> | null;
}

/** The title the pane shows; empty texts count as absent. */
export function shownReaderTitle({
  view = 'document',
  title,
  target,
  path,
  document,
}: ShownTitleInput): string {
  const first = (...values: (string | null | undefined)[]) => values.find(present);
  if (view === 'folder') return first(title, segmentOf(target), segmentOf(path)) ?? 'Folder';
  if (view === 'asset') return first(title, segmentOf(path), segmentOf(target)) ?? 'File';
  return first(document?.title, title, target, path) ?? 'Source';
}

export interface DocumentReaderPaneProps {
  accessToken: string | null;
  open: boolean;
  view?: DocumentReaderView;
  status: string;
  document?: KnowledgeDocument | null;
  path?: string | null;
  target?: string | null;
  title?: string | null;
  error?: string | null;
  objectUrl?: string | null;
  contentType?: string | null;
  lastKnowledgeEventSource?: string | null;
  onOpenDocument: (path: string) => void;
  onOpenChatConversation?: (conversationId: string) => void;
  onOpenWikiTarget: (target: string, fromPath: string) => void;
  onRemoteUpdate?: (content: string, revision: string) => void;
  onResizeStart?: (event: ReactPointerEvent<HTMLDivElement>) => void;
  onWindowDrag?: (event: ReactPointerEvent<HTMLDivElement>) => void;
}

const ignore = () => undefined;

export function DocumentReaderPane(props: DocumentReaderPaneProps) {
  const { view = 'document', status, document, path, target, error } = props;
  const [fullscreen, setFullscreen] = useState(false);
  const [htmlToolbarHost, setHtmlToolbarHost] = useState<HTMLDivElement | null>(null);
  const [deckToolbarHost, setDeckToolbarHost] = useState<HTMLDivElement | null>(null);
  const printHandles = useRef<PrintHandles>(emptyPrintHandles());

  // Escape leaves full screen, unless a dialog or a presentation above the pane takes it.
  useEffect(() => {
    if (!fullscreen) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      if (window.document.querySelector('[aria-modal="true"], .slide-present-overlay')) return;
      setFullscreen(false);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [fullscreen]);

  const title = shownReaderTitle(props);
  const beneath = present(target) ? target : present(path) ? path : null;
  const readyDocument = status === 'ready' && view === 'document' && document ? document : null;

  const print = () => {
    if (!readyDocument) return;
    void printFromHandles(printHandles.current, readyDocument, title).catch(ignore);
  };
  const download = () => {
    if (readyDocument) void saveDocumentAs(readyDocument, title).catch(ignore);
  };

  let body = null;
  if (status === 'loading') {
    body = <p className="document-reader-message">{READER_PANE_TEXT.loading[view]}</p>;
  } else if (status === 'error') {
    body = (
      <p className="document-reader-message" role="alert">
        {present(error) ? error : READER_PANE_TEXT.failed}
      </p>
    );
  } else if (status === 'ready') {
    body = (
      <DocumentPreview
        accessToken={props.accessToken}
        kind={previewKindOf(view, props.contentType)}
        document={document ?? null}
        asset={
          view === 'asset' && present(path) && present(props.objectUrl)
            ? { path, title, objectUrl: props.objectUrl, contentType: props.contentType ?? '' }
            : null
        }
        folderPath={view === 'folder' ? path : null}
        lastKnowledgeEventSource={props.lastKnowledgeEventSource ?? null}
        htmlToolbarHost={htmlToolbarHost}
        deckToolbarHost={deckToolbarHost}
        printHandles={printHandles}
        expanded={fullscreen}
        onOpenDocument={props.onOpenDocument}
        onOpenChatConversation={props.onOpenChatConversation}
        onOpenWikiTarget={props.onOpenWikiTarget}
        onRemoteUpdate={props.onRemoteUpdate}
      />
    );
  }

  const classes = ['document-reader-pane'];
  if (props.open) classes.push('is-open');
  if (fullscreen) classes.push('is-fullscreen');

  return (
    <section
      className={classes.join(' ')}
      aria-label={READER_PANE_TEXT.name[view]}
      aria-hidden={props.open ? undefined : true}
    >
      {fullscreen && (
        <div
          className="document-reader-drag-strip"
          aria-hidden="true"
          data-drag-region=""
          onPointerDown={props.onWindowDrag}
        />
      )}
      {!fullscreen && (
        <div
          className="document-reader-resize"
          role="separator"
          aria-orientation="vertical"
          aria-label="Resize document reader"
          onPointerDown={props.onResizeStart}
        />
      )}
      <header className="document-reader-header">
        <div className="document-reader-heading">
          <span className="document-reader-kind">{READER_PANE_TEXT.kindLabel[view]}</span>
          <h2 className="document-reader-title">{visibleName(title)}</h2>
          {beneath !== null && <p className="document-reader-target">{visibleName(beneath)}</p>}
          {readyDocument && isHtmlDocument(readyDocument) && (
            <div
              className="document-reader-toolbar-host"
              aria-label="HTML document controls"
              role="group"
              ref={setHtmlToolbarHost}
            />
          )}
        </div>
        {readyDocument && (
          <div className="document-reader-actions">
            {isDeckDocument(readyDocument) && (
              <div
                className="document-reader-toolbar-host"
                aria-label="Slide deck controls"
                role="group"
                ref={setDeckToolbarHost}
              />
            )}
            <button
              type="button"
              className="document-reader-action"
              aria-label={fullscreen ? 'Exit fullscreen' : 'Fullscreen'}
              title={fullscreen ? 'Exit fullscreen' : 'Fullscreen'}
              onClick={() => setFullscreen((on) => !on)}
            >
              {fullscreen ? (
                <Minimize2 aria-hidden="true" size={15} />
              ) : (
                <Maximize2 aria-hidden="true" size={15} />
              )}
            </button>
            <button
              type="button"
              className="document-reader-action"
              aria-label="Print page"
              title="Print page"
              onClick={print}
            >
              <Printer aria-hidden="true" size={15} />
            </button>
            <button
              type="button"
              className="document-reader-action"
              aria-label="Download file"
              title="Download file"
              onClick={download}
            >
              <Download aria-hidden="true" size={15} />
            </button>
          </div>
        )}
      </header>
      <div className="document-reader-body">{body}</div>
    </section>
  );
}
