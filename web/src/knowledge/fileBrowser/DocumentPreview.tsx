// One view for every knowledge item the user opens: a folder's explorer, an
// image, an embedded PDF, a download offer, a live HTML page, a slide deck or
// the document's rendered Markdown.
import { Download, FileText } from 'lucide-react';
import { useCallback, useRef, type MutableRefObject } from 'react';
import { MessageMarkdown } from '../../components/markdown';
import { downloadAuthenticatedFile, visibleName } from '../../platform';
import { LiveHtmlView } from '../liveHtml/LiveHtmlView';
import { isDeckDocument, isHtmlDocument, type KnowledgeDocument } from './documentKinds';
import { fileAssetContentPath } from './fileAssets';
import { printElement, printHtmlDocument } from '../printing/printing';
import { SlideDeckView } from '../slides/SlideDeckView';
import { FolderExplorer } from '../reader/FolderExplorer';

export type PreviewKind = 'folder' | 'image' | 'pdf' | 'other' | 'document';

export interface PreviewAsset {
  path: string;
  title: string;
  objectUrl: string;
  contentType: string;
}

/** The slots a host reads when it prints. */
export interface PrintHandles {
  html: (() => void) | null;
  deck: (() => void) | null;
  markdown: HTMLElement | null;
}

export const emptyPrintHandles = (): PrintHandles => ({ html: null, deck: null, markdown: null });

export interface DocumentPreviewProps {
  accessToken: string | null;
  kind: PreviewKind;
  document?: KnowledgeDocument | null;
  asset?: PreviewAsset | null;
  folderPath?: string | null;
  lastKnowledgeEventSource?: string | null;
  printHandles?: MutableRefObject<PrintHandles>;
  /** Where the live HTML view places its toolbar in the host's header. */
  htmlToolbarHost?: HTMLElement | null;
  /** Where the slide-deck view places its toolbar in the host's header. */
  deckToolbarHost?: HTMLElement | null;
  /** The host is in full screen; a slide deck presents only then. */
  expanded?: boolean;
  markdownClassName?: string;
  onOpenDocument?: (path: string) => void;
  onOpenChatConversation?: (conversationId: string) => void;
  onOpenWikiTarget?: (target: string, fromPath: string) => void;
  onRemoteUpdate?: (content: string, revision: string) => void;
}

/** Prints by the document's kind, from what the preview registered. */
export function printFromHandles(
  handles: PrintHandles,
  document: KnowledgeDocument,
  title: string,
): Promise<void> {
  if (isHtmlDocument(document) && handles.html) {
    handles.html();
    return Promise.resolve();
  }
  if (isHtmlDocument(document)) return printHtmlDocument(document.content, title);
  if (isDeckDocument(document)) {
    // A deck whose view has not registered yet prints nothing.
    handles.deck?.();
    return Promise.resolve();
  }
  return printElement(handles.markdown, title);
}

const ignoreConversation = () => undefined;
const ignorePath = () => undefined;

function OtherFile({ accessToken, asset }: { accessToken: string | null; asset: PreviewAsset }) {
  const download = () => {
    void downloadAuthenticatedFile(accessToken ?? '', fileAssetContentPath(asset.path), asset.title).catch(
      () => undefined,
    );
  };
  return (
    <div className="document-preview-empty">
      <FileText aria-hidden="true" size={28} />
      <strong>Preview not available</strong>
      <p>This file type cannot be previewed inline.</p>
      <button type="button" className="file-browser-action" onClick={download}>
        <Download aria-hidden="true" size={15} />
        Download
      </button>
    </div>
  );
}

export function DocumentPreview({
  accessToken,
  kind,
  document,
  asset,
  lastKnowledgeEventSource = null,
  htmlToolbarHost = null,
  folderPath,
  printHandles,
  expanded = false,
  deckToolbarHost = null,
  markdownClassName = 'document-reader-markdown',
  onOpenDocument,
  onOpenWikiTarget,
  onOpenChatConversation,
  onRemoteUpdate,
}: DocumentPreviewProps) {
  // Without the host's slots the preview keeps its own, so a view can always register.
  const ownHandles = useRef<PrintHandles>(emptyPrintHandles());
  const handles = printHandles ?? ownHandles;
  const registerMarkdown = useCallback(
    (element: HTMLDivElement | null) => {
      handles.current.markdown = element;
    },
    [handles],
  );
  const registerDeckPrint = useCallback(
    (print: (() => void) | null) => {
      handles.current.deck = print;
    },
    [handles],
  );
  const registerHtmlPrint = useCallback(
    (print: (() => void) | null) => {
      handles.current.html = print;
    },
    [handles],
  );
  const documentPath = document?.path ?? '';
  const openWiki = useCallback(
    (target: string) => onOpenWikiTarget?.(target, documentPath),
    [onOpenWikiTarget, documentPath],
  );

  if (kind === 'image' || kind === 'pdf' || kind === 'other') {
    if (!asset) return null;
    if (kind === 'image')
      return <img className="document-preview-image" src={asset.objectUrl} alt={visibleName(asset.title)} />;
    if (kind === 'pdf')
      return (
        <iframe className="document-preview-pdf" src={asset.objectUrl} title={visibleName(asset.title)} />
      );
    return <OtherFile accessToken={accessToken} asset={asset} />;
  }
  if (kind === 'document') {
    if (!document) return null;
    if (isHtmlDocument(document)) {
      return (
        <LiveHtmlView
          accessToken={accessToken}
          document={document}
          lastKnowledgeEventSource={lastKnowledgeEventSource}
          toolbarHost={htmlToolbarHost}
          onPrintReady={registerHtmlPrint}
          onOpenChatConversation={onOpenChatConversation ?? ignoreConversation}
          onRemoteUpdate={onRemoteUpdate}
        />
      );
    }
    if (isDeckDocument(document))
      return (
        <SlideDeckView
          accessToken={accessToken}
          document={document}
          isExpanded={expanded}
          lastKnowledgeEventSource={lastKnowledgeEventSource}
          toolbarHost={deckToolbarHost}
          onPrintReady={registerDeckPrint}
          onRemoteUpdate={onRemoteUpdate}
        />
      );
    return (
      <div className={markdownClassName} ref={registerMarkdown}>
        <MessageMarkdown text={document.content} onWikiLinkClick={openWiki} />
      </div>
    );
  }
  if (!folderPath) return null;
  return (
    <FolderExplorer accessToken={accessToken} rootPath={folderPath} onOpen={onOpenDocument ?? ignorePath} />
  );
}
