// A slide deck: slides in a frame, a Markdown editor that saves itself 750 ms
// after the last keystroke, full-screen presenting and one-slide-a-page print.
import { Play, Presentation, Save, SquarePen } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { pageOriginId } from '../../platform';
import { readDocumentByPath, updateDocumentContent } from '../commands';
import type { KnowledgeDocument } from '../fileBrowser/documentKinds';
import { failureMessage, isStaleRevisionError } from '../liveHtml/staleRevision';
import { stripFrontMatter } from './frontMatter';
import { SlideView } from './SlideView';
import './slideDeck.css';

export const AUTOSAVE_MS = 750;
/** Past this many, the set of this view's own revisions keeps only the newest. */
export const OWN_REVISIONS_LIMIT = 50;

export interface SlideDeckViewProps {
  accessToken: string | null;
  document: KnowledgeDocument;
  isExpanded?: boolean;
  lastKnowledgeEventSource?: string | null;
  toolbarHost?: HTMLElement | null;
  onPrintReady?: (print: (() => void) | null) => void;
  onRemoteUpdate?: (content: string, revision: string) => void;
}

type SlidePrintModule = typeof import('./slidePrint');
let slidePrintModule: Promise<SlidePrintModule> | null = null;
function loadSlidePrint(): Promise<SlidePrintModule> {
  slidePrintModule ??= import('./slidePrint');
  return slidePrintModule;
}

const ICON = 14;

export function SlideDeckView({
  accessToken,
  document,
  isExpanded = false,
  toolbarHost = null,
  onPrintReady,
  onRemoteUpdate,
}: SlideDeckViewProps) {
  const [mode, setMode] = useState<'slides' | 'edit'>('slides');
  const [presenting, setPresenting] = useState(false);
  const [content, setContent] = useState(document.content);
  const [revision, setRevision] = useState(document.revision);
  const [dirty, setDirty] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [savedAt, setSavedAt] = useState<number | null>(null);
  const [conflict, setConflict] = useState<{ keep: string } | null>(null);

  const contentRef = useRef(document.content);
  const dirtyRef = useRef(false);
  const lastKnownRevision = useRef(document.revision);
  const ownRevisions = useRef(new Set<string>());
  const inFlight = useRef(false);
  const queued = useRef<string | null>(null);
  const timer = useRef<number | null>(null);
  // Bumped per document, so a save that ends after the user moved on touches nothing.
  const generation = useRef(0);
  const shown = useRef({ id: document.id, path: document.path });
  const props = useRef({ accessToken, document, onRemoteUpdate });
  useLayoutEffect(() => {
    props.current = { accessToken, document, onRemoteUpdate };
  });

  const cancelTimer = useCallback(() => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = null;
  }, []);

  const markDirty = useCallback((value: boolean) => {
    dirtyRef.current = value;
    setDirty(value);
  }, []);

  const adoptRevision = useCallback((next: string) => {
    lastKnownRevision.current = next;
    setRevision(next);
  }, []);

  const save = useCallback(
    async (text: string, baseRevision?: string): Promise<void> => {
      const { accessToken: token, document: doc } = props.current;
      if (!token) return;
      if (inFlight.current) {
        queued.current = text;
        return;
      }
      const started = generation.current;
      inFlight.current = true;
      setSaving(true);
      setError('');
      let saved = false;
      try {
        const result = await updateDocumentContent(token, {
          path: doc.path,
          content: text,
          revision: baseRevision ?? lastKnownRevision.current,
          origin: pageOriginId,
        });
        if (started !== generation.current) return;
        adoptRevision(result.revision);
        ownRevisions.current.add(result.revision);
        if (ownRevisions.current.size > OWN_REVISIONS_LIMIT)
          ownRevisions.current = new Set([result.revision]);
        // Text typed while this save ran is still unsaved.
        markDirty(contentRef.current !== text);
        setSavedAt(Date.now());
        setConflict(null);
        saved = true;
        props.current.onRemoteUpdate?.(text, result.revision);
      } catch (failure) {
        if (started !== generation.current) return;
        if (isStaleRevisionError(failure)) setConflict({ keep: text });
        else setError(failureMessage(failure, 'Save failed.'));
      } finally {
        if (started === generation.current) {
          inFlight.current = false;
          setSaving(false);
          const next = queued.current;
          queued.current = null;
          if (saved && next !== null && next !== text) void save(next);
        }
      }
    },
    [adoptRevision, markDirty],
  );

  // The document the host hands over: another one resets the view; a new
  // revision of this one is adopted, or opens the conflict while there are edits.
  useEffect(() => {
    const previous = shown.current;
    if (previous.id !== document.id || previous.path !== document.path) {
      const next = props.current.document;
      shown.current = { id: next.id, path: next.path };
      generation.current += 1;
      inFlight.current = false;
      queued.current = null;
      cancelTimer();
      contentRef.current = next.content;
      setContent(next.content);
      adoptRevision(next.revision);
      ownRevisions.current = new Set();
      markDirty(false);
      setSaving(false);
      setError('');
      setSavedAt(null);
      setConflict(null);
      return;
    }
    if (document.revision === lastKnownRevision.current || ownRevisions.current.has(document.revision))
      return;
    if (dirtyRef.current) {
      setConflict({ keep: contentRef.current });
      return;
    }
    // Only a new revision is adopted; the content comes with it.
    const latest = props.current.document;
    adoptRevision(latest.revision);
    contentRef.current = latest.content;
    setContent(latest.content);
  }, [document.id, document.path, document.revision, adoptRevision, cancelTimer, markDirty]);

  useEffect(() => cancelTimer, [cancelTimer]);

  const onEdit = (text: string) => {
    contentRef.current = text;
    setContent(text);
    markDirty(true);
    cancelTimer();
    timer.current = window.setTimeout(() => {
      timer.current = null;
      void save(contentRef.current);
    }, AUTOSAVE_MS);
  };

  const saveNow = () => {
    cancelTimer();
    void save(contentRef.current);
  };

  const keepMine = async () => {
    const { accessToken: token, document: doc } = props.current;
    if (!token || !conflict) return;
    const kept = conflict.keep;
    const started = generation.current;
    try {
      const latest = await readDocumentByPath(token, doc.path);
      if (started !== generation.current) return;
      adoptRevision(latest.revision);
      setConflict(null);
      await save(kept, latest.revision);
    } catch (failure) {
      if (started === generation.current) setError(failureMessage(failure, 'Failed to resolve conflict.'));
    }
  };

  const loadLatest = async () => {
    const { accessToken: token, document: doc } = props.current;
    if (!token) return;
    const started = generation.current;
    setConflict(null);
    try {
      const latest = await readDocumentByPath(token, doc.path);
      if (started !== generation.current) return;
      cancelTimer();
      adoptRevision(latest.revision);
      contentRef.current = latest.content;
      setContent(latest.content);
      markDirty(false);
      props.current.onRemoteUpdate?.(latest.content, latest.revision);
    } catch (failure) {
      if (started === generation.current) setError(failureMessage(failure, 'Failed to load latest.'));
    }
  };

  // The print function prints the editor's text as it is now, saved or not.
  useEffect(() => {
    if (!onPrintReady) return undefined;
    onPrintReady(() => {
      const { document: doc } = props.current;
      const text = contentRef.current;
      void loadSlidePrint()
        .then((module) => module.printSlideDocument(text, stripFrontMatter(text), doc.title || doc.path))
        .catch(() => undefined);
    });
    return () => onPrintReady(null);
  }, [onPrintReady]);

  const slidesDocument = { id: document.id, path: document.path, title: document.title, content, revision };
  const status = saving
    ? 'Saving…'
    : error !== ''
      ? error
      : dirty
        ? 'Unsaved changes'
        : savedAt !== null
          ? 'Saved'
          : '';

  const editing = mode === 'edit';
  const toolbar = (
    <div className="slide-doc-toolbar" role="toolbar" aria-label="Slide deck">
      <button
        type="button"
        className="slide-doc-toolbar-btn"
        aria-label={editing ? 'View slides' : 'Edit markdown'}
        title={editing ? 'View slides' : 'Edit markdown'}
        aria-pressed={editing}
        onClick={() => setMode(editing ? 'slides' : 'edit')}
      >
        {editing ? (
          <Presentation size={ICON} aria-hidden="true" />
        ) : (
          <SquarePen size={ICON} aria-hidden="true" />
        )}
      </button>
      {isExpanded && (
        <button
          type="button"
          className="slide-doc-toolbar-btn"
          aria-label="Present"
          title="Present (fullscreen)"
          onClick={() => setPresenting(true)}
        >
          <Play size={ICON} aria-hidden="true" />
        </button>
      )}
      {editing && (
        <button
          type="button"
          className="slide-doc-toolbar-btn"
          aria-label="Save now"
          title="Save now"
          disabled={saving || !dirty}
          onClick={saveNow}
        >
          <Save size={ICON} aria-hidden="true" />
        </button>
      )}
      {editing && status !== '' && (
        <span
          className={`live-html-status${!saving && error !== '' ? ' live-html-status--error' : ''}`}
          role="status"
        >
          {status}
        </span>
      )}
    </div>
  );

  return (
    <div className="slide-doc-view">
      {toolbarHost ? createPortal(toolbar, toolbarHost) : toolbar}
      {conflict && (
        <div className="live-html-conflict" role="alert">
          <span>This deck changed elsewhere.</span>
          <button type="button" className="live-html-conflict-action" onClick={() => void keepMine()}>
            Keep mine
          </button>
          <button type="button" className="live-html-conflict-action" onClick={() => void loadLatest()}>
            Load latest
          </button>
        </div>
      )}
      {editing ? (
        <textarea
          className="slide-editor"
          aria-label="Deck markdown source"
          spellCheck={false}
          value={content}
          onChange={(event) => onEdit(event.target.value)}
        />
      ) : (
        <SlideView document={slidesDocument} />
      )}
      {presenting && <PresentOverlay document={slidesDocument} onEnd={() => setPresenting(false)} />}
    </div>
  );
}

interface PresentOverlayProps {
  document: SlideViewDocument;
  onEnd(): void;
}

type SlideViewDocument = Parameters<typeof SlideView>[0]['document'];

/** Full screen over the whole window; leaving full screen or Escape ends it. */
function PresentOverlay({ document: deck, onEnd }: PresentOverlayProps) {
  const overlayRef = useRef<HTMLDivElement | null>(null);
  const endRef = useRef(onEnd);
  useLayoutEffect(() => {
    endRef.current = onEnd;
  });

  useEffect(() => {
    const overlay = overlayRef.current;
    const end = () => {
      if (window.document.fullscreenElement) void window.document.exitFullscreen().catch(() => undefined);
      endRef.current();
    };
    const onFullscreenChange = () => {
      if (!window.document.fullscreenElement) end();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape' || event.keyCode === 27) end();
    };
    window.document.addEventListener('fullscreenchange', onFullscreenChange);
    window.addEventListener('keydown', onKeyDown);
    // A refusal leaves the overlay up without full screen.
    try {
      void overlay?.requestFullscreen?.().catch(() => undefined);
    } catch {
      // Full screen is not offered here.
    }
    return () => {
      window.document.removeEventListener('fullscreenchange', onFullscreenChange);
      window.removeEventListener('keydown', onKeyDown);
      if (window.document.fullscreenElement) void window.document.exitFullscreen().catch(() => undefined);
    };
  }, []);

  const exit = useCallback(() => {
    if (window.document.fullscreenElement) void window.document.exitFullscreen().catch(() => undefined);
    endRef.current();
  }, []);

  return createPortal(
    <div className="slide-present-overlay" ref={overlayRef}>
      <SlideView document={deck} presentation onExitPresent={exit} />
    </div>,
    window.document.body,
  );
}
