// The frame that shows a deck's slides. The page is rebuilt only for a new
// document (at the first slide) or a new revision (at the slide the user was
// on, asked of the frame first); typing alone never reloads it.
import { useEffect, useRef, useState } from 'react';
import type { KnowledgeDocument } from '../fileBrowser/documentKinds';
import { LIVE_HTML_SANDBOX } from '../liveHtml/frameScripts';
import { stripFrontMatter } from './frontMatter';
import type { SlideState } from './slideDocument';

/** How long a rebuild for a new revision waits for the frame to tell its slide. */
export const SLIDE_STATE_WAIT_MS = 400;

type SlideDocumentModule = typeof import('./slideDocument');
let slideDocumentModule: Promise<SlideDocumentModule> | null = null;
/** reveal.js comes in with this module, on the first deck shown. */
export function loadSlideDocumentModule(): Promise<SlideDocumentModule> {
  slideDocumentModule ??= import('./slideDocument');
  return slideDocumentModule;
}

export interface SlideViewProps {
  document: Pick<KnowledgeDocument, 'id' | 'path' | 'title' | 'content' | 'revision'>;
  presentation?: boolean;
  /** Escape inside the presenting frame; taken only from this view's own frame. */
  onExitPresent?: () => void;
}

interface Build {
  id: number;
  content: string;
  slideState: SlideState | null;
}

function readSlideState(data: unknown): SlideState | null {
  if (typeof data !== 'object' || data === null) return null;
  const message = data as { type?: unknown; indexh?: unknown; indexv?: unknown };
  if (message.type !== 'mv:slide-state') return null;
  if (typeof message.indexh !== 'number' || !Number.isFinite(message.indexh)) return null;
  if (typeof message.indexv !== 'number' || !Number.isFinite(message.indexv)) return null;
  return { indexh: message.indexh, indexv: message.indexv };
}

export function SlideView({ document, presentation = false, onExitPresent }: SlideViewProps) {
  const frameRef = useRef<HTMLIFrameElement | null>(null);
  const [module, setModule] = useState<SlideDocumentModule | null>(null);
  const [build, setBuild] = useState<Build>(() => ({ id: 0, content: document.content, slideState: null }));
  const contentRef = useRef(document.content);
  contentRef.current = document.content;
  const lastSlideState = useRef<SlideState | null>(null);
  const pendingRebuild = useRef<number | null>(null);
  const shown = useRef({ id: document.id, path: document.path, revision: document.revision });
  const exitRef = useRef(onExitPresent);
  exitRef.current = onExitPresent;

  useEffect(() => {
    let live = true;
    void loadSlideDocumentModule().then((loaded) => {
      if (live) setModule(loaded);
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    const previous = shown.current;
    if (
      previous.id === document.id &&
      previous.path === document.path &&
      previous.revision === document.revision
    )
      return;
    shown.current = { id: document.id, path: document.path, revision: document.revision };
    if (pendingRebuild.current !== null) window.clearTimeout(pendingRebuild.current);
    pendingRebuild.current = null;
    if (previous.id !== document.id || previous.path !== document.path) {
      setBuild((current) => ({ id: current.id + 1, content: contentRef.current, slideState: null }));
      return;
    }
    lastSlideState.current = null;
    frameRef.current?.contentWindow?.postMessage({ type: 'mv:slide-state-request' }, '*');
    pendingRebuild.current = window.setTimeout(() => {
      pendingRebuild.current = null;
      const slideState = lastSlideState.current;
      setBuild((current) => ({ id: current.id + 1, content: contentRef.current, slideState }));
    }, SLIDE_STATE_WAIT_MS);
  }, [document.id, document.path, document.revision]);

  useEffect(
    () => () => {
      if (pendingRebuild.current !== null) window.clearTimeout(pendingRebuild.current);
    },
    [],
  );

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const frameWindow = frameRef.current?.contentWindow;
      if (!frameWindow || event.source !== frameWindow) return;
      const slideState = readSlideState(event.data);
      if (slideState) {
        lastSlideState.current = slideState;
        return;
      }
      const data: unknown = event.data;
      if (
        presentation &&
        typeof data === 'object' &&
        data !== null &&
        (data as { type?: unknown }).type === 'mv:exit-present'
      )
        exitRef.current?.();
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [presentation]);

  const srcDoc =
    module === null
      ? null
      : module.buildSlideDocument(
          build.content,
          stripFrontMatter(build.content),
          build.slideState,
          presentation,
        );
  if (srcDoc === null) return <div className="slide-view-loading">Loading slides…</div>;
  return (
    <iframe
      key={build.id}
      ref={frameRef}
      className="document-reader-html-frame"
      sandbox={LIVE_HTML_SANDBOX}
      title={document.title || document.path}
      srcDoc={srcDoc}
      onLoad={presentation ? (event) => event.currentTarget.contentWindow?.focus() : undefined}
    />
  );
}
