// The screen of the route "files": the file areas on the left, the item
// chosen in them on the right.
import { Download, FileText, FolderOpen, Printer } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type MutableRefObject,
  type RefObject,
} from 'react';
import { useResizableWidth } from '../../components/resizableWidth';
import { downloadAuthenticatedFile, visibleName } from '../../platform';
import { readDocumentByPath } from '../commands';
import type { KnowledgeEventFeed } from '../knowledgeEventFeed';
import type { KnowledgeEvent } from '../knowledgeEvents';
import { useKnowledgeEvents } from '../useKnowledgeEvents';
import { emptyPrintHandles, DocumentPreview, printFromHandles, type PrintHandles } from './DocumentPreview';
import { isDeckDocument, isHtmlDocument, lastPathSegment, type KnowledgeDocument } from './documentKinds';
import { assetKindOf, fetchFileAssetContent, fileAssetContentPath, previewUrl } from './fileAssets';
import { FileAreasSection } from './FileAreasSection';
import {
  clearSelectedHint,
  DOCUMENT_SCROLL_KEY,
  readScrollOffset,
  readSelectedHint,
  readSelectedPath,
  storeScrollOffset,
  storeSelection,
  TREE_SCROLL_KEY,
  treeWidthRule,
  type OpenHint,
} from './fileBrowserStorage';
import type { SignedInUser } from './folders';
import { saveDocumentAs } from './saving';
import './fileBrowser.css';

export const LOG_IN_TO_OPEN = 'Log in before opening files.';
export const UNABLE_TO_OPEN_FILE = 'Unable to open this file.';
export const UNABLE_TO_OPEN_DOCUMENT = 'Unable to open this document.';

export type OpenItem =
  | { state: 'empty' }
  | { state: 'loading'; path: string }
  | { state: 'error'; path: string; error: string }
  | { state: 'asset'; path: string; title: string; objectUrl: string; contentType: string }
  | { state: 'ready'; document: KnowledgeDocument };

export interface FileBrowserPageProps {
  accessToken: string | null;
  knowledgeEvent: KnowledgeEvent | null;
  /** Every event in order, for the reactions; `knowledgeEvent` is the latest, for what is drawn. */
  knowledgeEvents: KnowledgeEventFeed | null;
  currentUser?: SignedInUser | null;
}

/** The browser's request errors carry their message; the desktop's error record does not reach the user. */
const documentFailureText = (failure: unknown) =>
  failure instanceof Error && failure.message !== '' ? failure.message : UNABLE_TO_OPEN_DOCUMENT;

const ignoreFailure = (work: Promise<unknown>) => void work.catch(() => undefined);

const itemPath = (item: OpenItem): string | null =>
  item.state === 'empty' ? null : item.state === 'ready' ? item.document.path : item.path;

export function FileBrowserPage({
  accessToken,
  knowledgeEvent,
  knowledgeEvents,
  currentUser = null,
}: FileBrowserPageProps) {
  const [item, setItem] = useState<OpenItem>({ state: 'empty' });
  const [selectedPath, setSelectedPath] = useState<string | null>(() => readSelectedPath());
  const counter = useRef(0);
  const objectUrl = useRef<string | null>(null);
  const itemRef = useRef(item);
  itemRef.current = item;
  const pageRef = useRef<HTMLDivElement>(null);
  const treeRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const printHandles = useRef<PrintHandles>(emptyPrintHandles());
  const widthRule = useMemo(() => treeWidthRule(() => pageRef.current), []);
  const { width, resizing, startResize } = useResizableWidth(widthRule, pageRef);

  const releaseObjectUrl = useCallback(() => {
    if (objectUrl.current !== null) URL.revokeObjectURL(objectUrl.current);
    objectUrl.current = null;
  }, []);

  const open = useCallback(
    (path: string, hint: OpenHint | null = null) => {
      storeSelection(path, hint);
      setSelectedPath(path);
      counter.current += 1;
      const number = counter.current;
      const current = () => counter.current === number;
      if (!accessToken) {
        setItem({ state: 'error', path, error: LOG_IN_TO_OPEN });
        return;
      }
      setItem({ state: 'loading', path });
      if (hint?.type === 'file_asset') {
        const show = async () => {
          const { blob, contentType } = await fetchFileAssetContent(accessToken, path);
          if (!current()) return null;
          const type = contentType || hint.contentType || '';
          return { url: await previewUrl(blob, type), type };
        };
        show().then(
          (shown) => {
            if (shown === null) return;
            if (!current()) {
              URL.revokeObjectURL(shown.url);
              return;
            }
            releaseObjectUrl();
            objectUrl.current = shown.url;
            setItem({
              state: 'asset',
              path,
              title: lastPathSegment(path),
              objectUrl: shown.url,
              contentType: shown.type,
            });
          },
          (failure: unknown) => {
            if (!current()) return;
            const message =
              failure instanceof Error && failure.message !== '' ? failure.message : UNABLE_TO_OPEN_FILE;
            setItem({ state: 'error', path, error: message });
          },
        );
        return;
      }
      readDocumentByPath(accessToken, path).then(
        (document) => {
          if (!current()) return;
          releaseObjectUrl();
          setItem({ state: 'ready', document });
        },
        (failure: unknown) => {
          if (current()) setItem({ state: 'error', path, error: documentFailureText(failure) });
        },
      );
    },
    [accessToken, releaseObjectUrl],
  );

  /**
   * Someone else changed the open document: read it again while it stays
   * shown, so a view with unsaved edits is not torn down by a loading state.
   */
  const reread = useCallback(
    (path: string) => {
      if (!accessToken) return;
      clearSelectedHint();
      counter.current += 1;
      const number = counter.current;
      readDocumentByPath(accessToken, path).then(
        (document) => {
          if (counter.current === number) setItem({ state: 'ready', document });
        },
        (failure: unknown) => {
          if (counter.current === number)
            setItem({ state: 'error', path, error: documentFailureText(failure) });
        },
      );
    },
    [accessToken],
  );

  // With a session and nothing open, the last selection of this window session opens again.
  useEffect(() => {
    if (!accessToken || item.state !== 'empty') return;
    const stored = readSelectedPath();
    if (stored !== null) open(stored, readSelectedHint());
  }, [accessToken, item.state, open]);

  useEffect(() => releaseObjectUrl, [releaseObjectUrl]);

  useEffect(() => {
    const offset = readScrollOffset(TREE_SCROLL_KEY);
    if (offset !== null && treeRef.current) treeRef.current.scrollTop = offset;
  }, []);

  const readyPath = item.state === 'ready' ? item.document.path : null;
  const readyRevision = item.state === 'ready' ? item.document.revision : null;
  useEffect(() => {
    if (readyPath === null) return;
    const frame = window.requestAnimationFrame(() => {
      const offset = readScrollOffset(DOCUMENT_SCROLL_KEY);
      if (offset !== null && bodyRef.current) bodyRef.current.scrollTop = offset;
    });
    return () => window.cancelAnimationFrame(frame);
  }, [readyPath, readyRevision]);

  useKnowledgeEvents(knowledgeEvents, (knowledgeEvent) => {
    const shown = itemRef.current;
    if (!knowledgeEvent || shown.state !== 'ready') return;
    if (knowledgeEvent.path !== shown.document.path) return;
    if (Object.prototype.hasOwnProperty.call(knowledgeEvent.payload ?? {}, 'origin')) return;
    reread(shown.document.path);
  });

  const onRemoteUpdate = useCallback((content: string, revision: string) => {
    setItem((current) =>
      current.state === 'ready'
        ? { state: 'ready', document: { ...current.document, content, revision } }
        : current,
    );
  }, []);

  const openPath = useCallback((path: string) => open(path), [open]);
  const openWikiTarget = useCallback((target: string) => open(target), [open]);

  const activePath = itemPath(item) ?? selectedPath;
  const eventSource =
    item.state === 'ready' &&
    knowledgeEvent?.path === item.document.path &&
    typeof knowledgeEvent.payload?.source === 'string'
      ? knowledgeEvent.payload.source
      : null;

  const style = { '--file-browser-tree-width': `${width}px` } as CSSProperties;

  return (
    <div className={`file-browser${resizing ? ' is-resizing' : ''}`} ref={pageRef} style={style}>
      <div
        className="file-browser-tree"
        aria-label="File browser folders"
        role="region"
        ref={treeRef}
        onScroll={(event) => storeScrollOffset(TREE_SCROLL_KEY, event.currentTarget.scrollTop)}
      >
        <FileAreasSection
          accessToken={accessToken}
          activePath={activePath}
          knowledgeEvents={knowledgeEvents}
          currentUser={currentUser}
          onOpen={open}
        />
      </div>
      <div
        className="file-browser-separator"
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize file browser sidebar"
        onPointerDown={startResize}
      />
      <section className="file-browser-document" aria-label="Document preview">
        {item.state === 'empty' && (
          <div className="file-browser-placeholder">
            <FolderOpen aria-hidden="true" size={28} />
            <strong>Select a file</strong>
            <p>Open a document from the file browser.</p>
          </div>
        )}
        {item.state === 'loading' && <div className="file-browser-placeholder">Loading {item.path}...</div>}
        {item.state === 'error' && (
          <div className="file-browser-placeholder">
            <FileText aria-hidden="true" size={28} />
            <strong>Unable to open file</strong>
            <p role="alert">{item.error}</p>
          </div>
        )}
        {item.state === 'asset' && (
          <>
            <header className="file-browser-header">
              <div className="file-browser-heading">
                <h1 title={visibleName(item.title)}>{visibleName(item.title)}</h1>
                <p title={visibleName(item.path)}>{visibleName(item.path)}</p>
              </div>
              <div className="file-browser-actions">
                <button
                  type="button"
                  className="file-browser-action"
                  onClick={() =>
                    ignoreFailure(
                      downloadAuthenticatedFile(
                        accessToken ?? '',
                        fileAssetContentPath(item.path),
                        item.title,
                      ),
                    )
                  }
                >
                  <Download aria-hidden="true" size={15} />
                  Download file
                </button>
              </div>
            </header>
            <div className="file-browser-body is-asset">
              <DocumentPreview
                accessToken={accessToken}
                kind={assetKindOf(item.contentType)}
                asset={{
                  path: item.path,
                  title: item.title,
                  objectUrl: item.objectUrl,
                  contentType: item.contentType,
                }}
              />
            </div>
          </>
        )}
        {item.state === 'ready' && (
          <ReadyDocument
            accessToken={accessToken}
            document={item.document}
            eventSource={eventSource}
            bodyRef={bodyRef}
            printHandles={printHandles}
            onOpenPath={openPath}
            onOpenWikiTarget={openWikiTarget}
            onRemoteUpdate={onRemoteUpdate}
          />
        )}
      </section>
    </div>
  );
}

interface ReadyDocumentProps {
  accessToken: string | null;
  document: KnowledgeDocument;
  eventSource: string | null;
  bodyRef: RefObject<HTMLDivElement | null>;
  printHandles: MutableRefObject<PrintHandles>;
  onOpenPath(path: string): void;
  onOpenWikiTarget(target: string): void;
  onRemoteUpdate(content: string, revision: string): void;
}

function ReadyDocument({
  accessToken,
  document,
  eventSource,
  bodyRef,
  printHandles,
  onOpenPath,
  onOpenWikiTarget,
  onRemoteUpdate,
}: ReadyDocumentProps) {
  const title = document.title !== '' ? document.title : lastPathSegment(document.path);
  const html = isHtmlDocument(document);
  const deck = isDeckDocument(document);
  const [htmlToolbarHost, setHtmlToolbarHost] = useState<HTMLDivElement | null>(null);
  return (
    <>
      <header className="file-browser-header">
        <div className="file-browser-heading">
          <h1 title={visibleName(title)}>{visibleName(title)}</h1>
          <p title={visibleName(document.path)}>{visibleName(document.path)}</p>
        </div>
        <div className="file-browser-actions">
          {html && (
            <div
              ref={setHtmlToolbarHost}
              className="file-browser-html-controls"
              aria-label="HTML document controls"
              role="group"
            />
          )}
          <button
            type="button"
            className="file-browser-action"
            onClick={() => ignoreFailure(printFromHandles(printHandles.current, document, title))}
          >
            <Printer aria-hidden="true" size={15} />
            Print page
          </button>
          <button
            type="button"
            className="file-browser-action"
            onClick={() => ignoreFailure(saveDocumentAs(document))}
          >
            <Download aria-hidden="true" size={15} />
            Download file
          </button>
        </div>
      </header>
      <div
        className={`file-browser-body${html ? ' is-live' : deck ? ' is-deck' : ''}`}
        ref={bodyRef}
        onScroll={(event) => storeScrollOffset(DOCUMENT_SCROLL_KEY, event.currentTarget.scrollTop)}
      >
        <DocumentPreview
          accessToken={accessToken}
          kind="document"
          document={document}
          lastKnowledgeEventSource={eventSource}
          htmlToolbarHost={html ? htmlToolbarHost : null}
          printHandles={printHandles}
          markdownClassName="file-browser-markdown"
          onOpenDocument={onOpenPath}
          onOpenWikiTarget={onOpenWikiTarget}
          onRemoteUpdate={onRemoteUpdate}
        />
      </div>
    </>
  );
}
