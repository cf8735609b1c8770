// A knowledge document that is an HTML page, running in a sandboxed frame.
// The page's editable region is written back as new revisions: one save at a
// time, the newest queued behind it, based on the last known revision. Saves
// never reload the frame; revisions written elsewhere are adopted, or turned
// into a conflict while this view holds unsaved work.
import { LayoutDashboard, RefreshCw, Save, Zap, ZapOff } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { pageOriginId } from '../../platform';
import { readDocumentByPath, toggleDocumentLiveSync, updateDocumentContent } from '../commands';
import type { KnowledgeDocument } from '../fileBrowser/documentKinds';
import { printHtmlDocument } from '../printing/printing';
import { pinApplication } from '../pins/pinStore';
import { ConflictBanner } from './ConflictBanner';
import { clearLiveHtmlDrafts, readLiveHtmlDraft, writeLiveHtmlDraft } from './drafts';
import { injectLiveHtmlScripts, LIVE_HTML_SANDBOX, readFrameMessage } from './frameScripts';
import { formatSavedAgo } from './savedAgo';
import { SidebarIconPicker } from './SidebarIconPicker';
import { failureMessage, isStaleRevisionError } from './staleRevision';
import { extractSyncRoot, replaceSyncRoot } from './syncRoot';
import './liveHtml.css';

export const REGION_SAVE_ABORTED =
  'Could not locate the editable region — save aborted. Try refreshing the document.';
export const REGION_RESTORE_ABORTED =
  'Could not locate the editable region — restore aborted. Try refreshing the document.';
const OWN_REVISIONS_LIMIT = 50;
const AGENT_HINT_MS = 5000;
const SIDEBAR_HINT_MS = 2500;
const SAVED_AGO_REDRAW_MS = 30_000;

export interface LiveHtmlViewProps {
  accessToken: string | null;
  document: KnowledgeDocument;
  lastKnowledgeEventSource?: string | null;
  toolbarHost?: HTMLElement | null;
  onPrintReady?: (print: (() => void) | null) => void;
  onRemoteUpdate?: (content: string, revision: string) => void;
  /** Hosts hand it on; pages do not open conversations yet. */
  onOpenChatConversation?: (conversationId: string) => void;
}

const liveSyncOf = (document: KnowledgeDocument): boolean => {
  const metadata = document.metadata;
  return (
    metadata !== null &&
    typeof metadata === 'object' &&
    Boolean((metadata as Record<string, unknown>).live_sync)
  );
};

const pinTitleOf = (document: KnowledgeDocument): string => {
  if (document.title !== '') return document.title;
  return (
    document.path
      .split('/')
      .filter((s) => s !== '')
      .at(-1) ?? 'Untitled'
  );
};

/** A hint that turns itself off after a while; turning it on again restarts the wait. */
function useTimedFlag(ms: number): [boolean, () => void, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const stop = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    setOn(false);
  }, []);
  const start = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    setOn(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setOn(false);
    }, ms);
  }, [ms]);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  return [on, start, stop];
}

export function LiveHtmlView({
  accessToken,
  document,
  lastKnowledgeEventSource = null,
  toolbarHost = null,
  onPrintReady,
  onRemoteUpdate,
}: LiveHtmlViewProps) {
  const [content, setContentState] = useState(document.content);
  // Each new page gets a frame of its own: a srcdoc changed while the frame still
  // loads the last one can lose to it, and the older page would stay on screen.
  const [framePage, setFramePage] = useState(0);
  const [revision, setRevision] = useState(document.revision);
  const [liveSync, setLiveSyncState] = useState(() => liveSyncOf(document));
  const [dirty, setDirtyState] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [lastSavedAt, setLastSavedAt] = useState<number | null>(null);
  const [conflict, setConflictState] = useState<{ html: string } | null>(null);
  const [draftHtml, setDraftHtml] = useState<string | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [agentHint, startAgentHint, stopAgentHint] = useTimedFlag(AGENT_HINT_MS);
  const [sidebarHint, startSidebarHint] = useTimedFlag(SIDEBAR_HINT_MS);
  const [, redraw] = useState(0);

  // What saves and message handlers read: always the newest, never a drawn copy.
  const contentRef = useRef(document.content);
  const revisionRef = useRef(document.revision);
  const lastKnownRevision = useRef(document.revision);
  const liveSyncRef = useRef(liveSync);
  const dirtyRef = useRef(false);
  const pending = useRef<string | null>(null);
  const inFlight = useRef(false);
  const queued = useRef<string | null>(null);
  // Moves on with every new document: a save of an earlier one then touches nothing of this one.
  const saveGeneration = useRef(0);
  const ownRevisions = useRef(new Set<string>());
  const tokenRef = useRef(accessToken);
  tokenRef.current = accessToken;
  const pathRef = useRef(document.path);
  const identity = useRef<{ id: string; path: string } | null>(null);
  const frameRef = useRef<HTMLIFrameElement | null>(null);
  const remoteUpdate = useRef(onRemoteUpdate);
  remoteUpdate.current = onRemoteUpdate;
  const eventSource = useRef(lastKnowledgeEventSource);
  eventSource.current = lastKnowledgeEventSource;

  const conflictRef = useRef<{ html: string } | null>(null);
  const setConflict = useCallback((next: { html: string } | null) => {
    conflictRef.current = next;
    setConflictState(next);
  }, []);
  const setContent = useCallback((next: string) => {
    if (next === contentRef.current) return;
    contentRef.current = next;
    setContentState(next);
    setFramePage((page) => page + 1);
  }, []);
  const setRevisions = useCallback((next: string) => {
    revisionRef.current = next;
    lastKnownRevision.current = next;
    setRevision(next);
  }, []);
  const setLiveSync = useCallback((next: boolean) => {
    liveSyncRef.current = next;
    setLiveSyncState(next);
  }, []);
  const setDirty = useCallback((next: boolean) => {
    dirtyRef.current = next;
    setDirtyState(next);
  }, []);

  const save = useCallback(
    async (html: string, baseRevision?: string): Promise<void> => {
      const token = tokenRef.current;
      if (!token) return;
      if (inFlight.current) {
        queued.current = html;
        console.debug('[mv-live] save in flight — coalescing latest commit');
        return;
      }
      inFlight.current = true;
      setSaving(true);
      setError('');
      const generation = saveGeneration.current;
      const current = () => saveGeneration.current === generation;
      const path = pathRef.current;
      const base = baseRevision ?? lastKnownRevision.current;
      let saved = false;
      const nextContent = replaceSyncRoot(contentRef.current, html);
      if (nextContent === null) {
        setError(REGION_SAVE_ABORTED);
      } else {
        console.debug('[mv-live] saving', path, 'rev', base, `(${nextContent.length} chars)`);
        try {
          const result = await updateDocumentContent(token, {
            path,
            content: nextContent,
            revision: base,
            origin: pageOriginId,
          });
          saved = true;
          console.debug('[mv-live] saved; new rev', result.revision);
          if (current()) {
            setRevisions(result.revision);
            ownRevisions.current.add(result.revision);
            if (ownRevisions.current.size > OWN_REVISIONS_LIMIT)
              ownRevisions.current = new Set([result.revision]);
            setLastSavedAt(Date.now());
            setConflict(null);
            clearLiveHtmlDrafts(path);
            pending.current = null;
            setDirty(false);
          }
        } catch (failure) {
          console.debug('[mv-live] save failed', failure);
          if (current()) {
            if (isStaleRevisionError(failure)) setConflict({ html });
            else setError(failureMessage(failure, 'Save failed.'));
          }
        }
      }
      if (!current()) return;
      inFlight.current = false;
      setSaving(false);
      const next = queued.current;
      queued.current = null;
      if (saved && next !== null && next !== html) await save(next);
    },
    [setConflict, setDirty, setRevisions],
  );

  // The frame's reports; only its own window's messages count.
  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const message = readFrameMessage(event, frameRef.current?.contentWindow);
      if (!message || message.type === 'mv:not-capturable') return;
      writeLiveHtmlDraft(pathRef.current, revisionRef.current, message.html);
      pending.current = message.html;
      setDirty(true);
      if (message.type === 'mv:commit') {
        console.debug('[mv-live] parent received commit; syncEnabled=', liveSyncRef.current);
        // While a conflict waits for the user, a save on the old base could only be refused
        // again; the newest work becomes what "Keep mine" keeps.
        if (conflictRef.current) setConflict({ html: message.html });
        else if (liveSyncRef.current) void save(message.html);
      }
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [save, setConflict, setDirty]);

  // Each document the host hands over.
  const documentLiveSync = liveSyncOf(document);
  useEffect(() => {
    const previous = identity.current;
    if (previous === null || previous.id !== document.id || previous.path !== document.path) {
      identity.current = { id: document.id, path: document.path };
      pathRef.current = document.path;
      saveGeneration.current += 1;
      inFlight.current = false;
      setSaving(false);
      setContent(document.content);
      setRevisions(document.revision);
      setLiveSync(documentLiveSync);
      setDirty(false);
      pending.current = null;
      queued.current = null;
      setConflict(null);
      setError('');
      setLastSavedAt(null);
      stopAgentHint();
      setDraftHtml(null);
      const draft = readLiveHtmlDraft(document.path, document.revision);
      if (!draft) return;
      const region = extractSyncRoot(document.content);
      if (region !== null && region === draft.syncRootHtml) clearLiveHtmlDrafts(document.path);
      else setDraftHtml(draft.syncRootHtml);
      return;
    }
    if (document.revision === lastKnownRevision.current || ownRevisions.current.has(document.revision)) {
      setLiveSync(documentLiveSync);
      return;
    }
    if (dirtyRef.current && pending.current !== null) {
      setConflict({ html: pending.current });
    } else {
      setRevisions(document.revision);
      setLiveSync(documentLiveSync);
      setContent(document.content);
    }
    if (eventSource.current === 'agent') startAgentHint();
  }, [
    document.id,
    document.path,
    document.revision,
    document.content,
    documentLiveSync,
    setContent,
    setDirty,
    setConflict,
    setLiveSync,
    setRevisions,
    startAgentHint,
    stopAgentHint,
  ]);

  const title = document.title !== '' ? document.title : document.path;
  useEffect(() => {
    if (!onPrintReady) return undefined;
    onPrintReady(() => {
      void printHtmlDocument(contentRef.current, title).catch(() => undefined);
    });
    return () => onPrintReady(null);
  }, [onPrintReady, title]);

  useEffect(() => {
    if (lastSavedAt === null) return undefined;
    const timer = setInterval(() => redraw((n) => n + 1), SAVED_AGO_REDRAW_MS);
    return () => clearInterval(timer);
  }, [lastSavedAt]);

  const restoreDraft = () => {
    if (draftHtml === null) return;
    const next = replaceSyncRoot(contentRef.current, draftHtml);
    if (next === null) {
      setError(REGION_RESTORE_ABORTED);
      return;
    }
    setContent(next);
    pending.current = draftHtml;
    setDirty(true);
    setDraftHtml(null);
    if (liveSyncRef.current) void save(draftHtml);
  };

  const discardDraft = () => {
    clearLiveHtmlDrafts(pathRef.current);
    setDraftHtml(null);
  };

  const keepMine = async () => {
    const token = tokenRef.current;
    if (!token || !conflictRef.current) return;
    const kept = conflictRef.current.html;
    try {
      const latest = await readDocumentByPath(token, pathRef.current);
      setRevisions(latest.revision);
      setConflict(null);
      await save(kept, latest.revision);
    } catch (failure) {
      setError(failureMessage(failure, 'Failed to resolve conflict.'));
    }
  };

  const loadLatest = async () => {
    const token = tokenRef.current;
    if (!token) return;
    setConflict(null);
    try {
      const latest = await readDocumentByPath(token, pathRef.current);
      setRevisions(latest.revision);
      setContent(latest.content);
      setDirty(false);
      pending.current = null;
      clearLiveHtmlDrafts(pathRef.current);
      remoteUpdate.current?.(latest.content, latest.revision);
    } catch (failure) {
      setError(failureMessage(failure, 'Failed to load latest.'));
    }
  };

  const toggleLiveSync = async () => {
    const token = tokenRef.current;
    if (!token) return;
    const enabled = !liveSyncRef.current;
    setLiveSync(enabled);
    try {
      await toggleDocumentLiveSync(token, pathRef.current, enabled);
    } catch (failure) {
      setLiveSync(!enabled);
      setError(failureMessage(failure, 'Sync toggle failed.'));
    }
  };

  const saveNow = () => {
    if (pending.current !== null) void save(pending.current);
  };

  const pinDocumentToRail = (icon: string) => {
    pinApplication({ path: document.path, title: pinTitleOf(document), icon }).catch((failure: unknown) => {
      console.error('[pinned-apps] pinDocumentToRail failed', failure);
    });
    setPickerOpen(false);
    startSidebarHint();
  };

  const srcDoc = useMemo(() => injectLiveHtmlScripts(content), [content]);
  const hasRegion = content.includes('data-sync-root');

  let status: ReactNode = null;
  if (saving) status = <span className="live-html-status">Saving…</span>;
  else if (error !== '') status = <span className="live-html-status live-html-status--error">{error}</span>;
  else if (dirty) status = <span className="live-html-status">Unsaved changes</span>;
  else if (lastSavedAt !== null)
    status = <span className="live-html-status">Saved {formatSavedAgo(lastSavedAt)}</span>;

  const toolbar = (
    <div className="live-html-toolbar" data-revision={revision}>
      <button
        type="button"
        className="icon-button icon-button--borderless live-html-toolbar-btn"
        aria-label={liveSync ? 'Turn off auto-sync' : 'Turn on auto-sync'}
        aria-pressed={liveSync}
        disabled={!hasRegion}
        title={
          !hasRegion
            ? 'Auto-sync requires a data-sync-root region'
            : liveSync
              ? 'Auto-sync on — click to turn off'
              : 'Auto-sync off — click to turn on'
        }
        onClick={() => void toggleLiveSync()}
      >
        {liveSync ? (
          <Zap aria-hidden="true" size={14} strokeWidth={1.75} />
        ) : (
          <ZapOff aria-hidden="true" size={14} strokeWidth={1.75} />
        )}
      </button>
      <button
        type="button"
        className="icon-button icon-button--borderless live-html-toolbar-btn"
        aria-label="Save now"
        disabled={!hasRegion || saving || !dirty}
        title={hasRegion ? 'Save now' : 'Save requires a data-sync-root region'}
        onClick={saveNow}
      >
        <Save aria-hidden="true" size={14} strokeWidth={1.75} />
      </button>
      <button
        type="button"
        className="icon-button icon-button--borderless live-html-toolbar-btn"
        aria-label="Pin Application"
        title="Pin Application"
        onClick={() => setPickerOpen(true)}
      >
        <LayoutDashboard aria-hidden="true" size={14} strokeWidth={1.75} />
      </button>
      {agentHint && (
        <span className="live-html-agent-hint">
          <RefreshCw aria-hidden="true" size={11} />
          Updated by agent
        </span>
      )}
      {sidebarHint && <span className="live-html-agent-hint">Added to sidebar</span>}
      {status}
    </div>
  );

  return (
    <div className="live-html-view">
      {draftHtml !== null && (
        <div className="live-html-draft-restore" role="alert">
          <span>You have unsaved changes from a previous session.</span>
          <button type="button" className="live-html-conflict-action" onClick={restoreDraft}>
            Restore
          </button>
          <button type="button" className="live-html-conflict-action" onClick={discardDraft}>
            Discard
          </button>
        </div>
      )}
      {toolbarHost ? createPortal(toolbar, toolbarHost) : toolbar}
      {pickerOpen && <SidebarIconPicker onChoose={pinDocumentToRail} onClose={() => setPickerOpen(false)} />}
      {conflict && (
        <ConflictBanner onKeepMine={() => void keepMine()} onLoadLatest={() => void loadLatest()} />
      )}
      <iframe
        key={framePage}
        ref={frameRef}
        className="document-reader-html-frame"
        title={title}
        sandbox={LIVE_HTML_SANDBOX}
        srcDoc={srcDoc}
      />
    </div>
  );
}
