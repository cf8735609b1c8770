// An open pinned application: its document read by path and drawn by the live
// HTML view, re-read when another window or the agent changes it.
import { X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { pageOriginId } from '../../platform';
import { readDocumentByPath } from '../commands';
import type { KnowledgeDocument } from '../fileBrowser/documentKinds';
import type { KnowledgeEventFeed } from '../knowledgeEventFeed';
import type { KnowledgeEvent } from '../knowledgeEvents';
import { useKnowledgeEvents } from '../useKnowledgeEvents';
import { LiveHtmlView } from '../liveHtml/LiveHtmlView';
import { healDocumentId, type PinnedApplication } from './pinStore';
import { SidebarIcon } from './sidebarIcons';
import './pinnedApplication.css';

export const SIGN_IN_TO_VIEW = 'Sign in to view this pinned application.';
export const UNABLE_TO_LOAD_PIN = 'Unable to load this pinned application.';

export interface PinnedApplicationViewProps {
  accessToken: string | null;
  application: PinnedApplication;
  knowledgeEvent: KnowledgeEvent | null;
  /** Every event in order, for the re-reads; `knowledgeEvent` is the latest, for what is drawn. */
  knowledgeEvents: KnowledgeEventFeed | null;
  onClose: () => void;
  onOpenChatConversation?: (conversationId: string) => void;
}

type ViewState =
  { state: 'loading' } | { state: 'error'; error: string } | { state: 'ready'; document: KnowledgeDocument };

function loadFailureText(failure: unknown): string {
  if (typeof failure === 'string') return failure !== '' ? failure : UNABLE_TO_LOAD_PIN;
  if (failure !== null && typeof failure === 'object') {
    const message = (failure as Record<string, unknown>).message;
    if (typeof message === 'string' && message !== '') return message;
  }
  return UNABLE_TO_LOAD_PIN;
}

/** Events of this window's own saves carry its origin; anything else is foreign. */
const isForeignEvent = (event: KnowledgeEvent) => event.payload?.origin !== pageOriginId;

export function PinnedApplicationView({
  accessToken,
  application,
  knowledgeEvent,
  knowledgeEvents,
  onClose,
  onOpenChatConversation,
}: PinnedApplicationViewProps) {
  const [view, setView] = useState<ViewState>({ state: 'loading' });
  const [toolbarHost, setToolbarHost] = useState<HTMLDivElement | null>(null);
  const generation = useRef(0);
  const { id, path, documentId } = application;

  useEffect(() => {
    generation.current += 1;
    const mine = generation.current;
    setView({ state: 'loading' });
    if (!accessToken) {
      setView({ state: 'error', error: SIGN_IN_TO_VIEW });
      return undefined;
    }
    readDocumentByPath(accessToken, path).then(
      (document) => {
        if (generation.current !== mine) return;
        setView({ state: 'ready', document });
        if (documentId === null && document.id) healDocumentId(id, document.id);
      },
      (failure: unknown) => {
        if (generation.current !== mine) return;
        setView({ state: 'error', error: loadFailureText(failure) });
      },
    );
    return () => {
      // An answer after the view went away, or after a newer load, is dropped.
      generation.current += 1;
    };
  }, [accessToken, id, path, documentId]);

  // Changes made elsewhere: each new event for this path.
  const seenEvent = useRef<number | null>(null);
  useKnowledgeEvents(knowledgeEvents, (knowledgeEvent) => {
    if (knowledgeEvent === null || seenEvent.current === knowledgeEvent.event_id) return;
    seenEvent.current = knowledgeEvent.event_id;
    if (!accessToken || knowledgeEvent.path !== path || !isForeignEvent(knowledgeEvent)) return;
    const mine = generation.current;
    readDocumentByPath(accessToken, path).then(
      (document) => {
        if (generation.current === mine) setView({ state: 'ready', document });
      },
      () => undefined,
    );
  });

  const lastKnowledgeEventSource =
    knowledgeEvent !== null &&
    knowledgeEvent.path === path &&
    typeof knowledgeEvent.payload?.source === 'string'
      ? knowledgeEvent.payload.source
      : null;

  const onRemoteUpdate = useCallback((content: string, revision: string) => {
    setView((current) =>
      current.state === 'ready'
        ? { state: 'ready', document: { ...current.document, content, revision } }
        : current,
    );
  }, []);

  let body;
  if (view.state === 'loading') body = <p className="sidebar-application-state">Loading…</p>;
  else if (view.state === 'error')
    body = <p className="sidebar-application-state sidebar-application-state--error">{view.error}</p>;
  else
    body = (
      <LiveHtmlView
        accessToken={accessToken}
        document={view.document}
        lastKnowledgeEventSource={lastKnowledgeEventSource}
        toolbarHost={toolbarHost}
        onOpenChatConversation={onOpenChatConversation}
        onRemoteUpdate={onRemoteUpdate}
      />
    );

  return (
    <section className="sidebar-application-view" aria-label={application.title}>
      <header className="sidebar-application-header">
        <div className="sidebar-application-title-block">
          <div className="sidebar-application-title">
            <SidebarIcon icon={application.icon} size={18} strokeWidth={1.85} />
            <strong>{application.title}</strong>
          </div>
          {view.state === 'ready' && (
            <div
              ref={setToolbarHost}
              className="sidebar-application-html-toolbar-host"
              role="group"
              aria-label="HTML document controls"
            />
          )}
        </div>
        <button
          type="button"
          className="icon-button icon-button--borderless sidebar-application-close"
          aria-label="Close pinned application"
          title="Close pinned application"
          onClick={onClose}
        >
          <X aria-hidden="true" size={15} />
        </button>
      </header>
      <div className="sidebar-application-body">{body}</div>
    </section>
  );
}
