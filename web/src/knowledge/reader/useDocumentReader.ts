// The reader pane beside the chat: turns what the user clicks into a knowledge
// path, reads it as a document, folder or file asset, keeps one reader per
// chat and re-reads an open document when someone else changes it.
import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from 'react';
import { formatAppError, openExternalUrl, pageOriginId } from '../../platform';
import type { KnowledgeDocument } from '../fileBrowser/documentKinds';
import { listKnowledgeTree, readDocumentByPath } from '../commands';
import { fetchFileAssetContent, previewUrl } from '../fileBrowser/fileAssets';
import type { KnowledgeEventFeed } from '../knowledgeEventFeed';
import { useKnowledgeEvents } from '../useKnowledgeEvents';
import {
  citationDocumentPath,
  detectPathKind,
  hasUrlScheme,
  isOpenableKnowledgePath,
  isUuid,
  lastPathSegment,
  resolveWikiLink,
  workspacePathVariants,
} from './readerPaths';
import {
  closedReaderState,
  viewOf,
  type ChatSourceLike,
  type DocumentReaderState,
  type PathHint,
} from './readerTypes';

export const NO_CHAT_KEY = '__no_chat__';
export const READER_TEXT = {
  loginForSources: 'Log in before opening sources.',
  loginForReferences: 'Log in before opening references.',
  citationNotOpenable: 'This citation cannot be opened in Murtavine.',
  referenceNotOpenable: 'This reference cannot be opened in Murtavine.',
  unableToOpenFile: 'Unable to open this file.',
  refreshFailed: 'Unable to refresh open Murtavine document after knowledge event.',
} as const;

export interface DocumentReaderInputs {
  accessToken: string | null;
  activeChatKeyRef: MutableRefObject<string | null>;
  knowledgeEvents: KnowledgeEventFeed | null;
  setAppError: (message: string) => void;
  requireLogin: (message: string) => void;
}

type StateUpdate = DocumentReaderState | ((current: DocumentReaderState) => DocumentReaderState);

/** The first candidate that reads; the last failure when none does. */
export async function readDocumentByCandidates(
  accessToken: string,
  candidates: readonly string[],
): Promise<{ document: KnowledgeDocument; path: string }> {
  let lastFailure: unknown = new Error('No document path to read.');
  for (const path of new Set(candidates)) {
    try {
      return { document: await readDocumentByPath(accessToken, path), path };
    } catch (failure) {
      lastFailure = failure;
    }
  }
  throw lastFailure;
}

/** At most one object URL per chat; a replaced one is revoked. */
class ObjectUrlRegistry {
  private readonly urls = new Map<string, string>();

  record(key: string, url: string) {
    const previous = this.urls.get(key);
    if (previous !== undefined && previous !== url) URL.revokeObjectURL(previous);
    this.urls.set(key, url);
  }

  revoke(key: string) {
    const url = this.urls.get(key);
    if (url === undefined) return;
    URL.revokeObjectURL(url);
    this.urls.delete(key);
  }

  revokeAll() {
    for (const url of this.urls.values()) URL.revokeObjectURL(url);
    this.urls.clear();
  }
}

const isReadyDocumentAt = (state: DocumentReaderState, path: string) =>
  state.status === 'ready' && viewOf(state) === 'document' && state.path === path;

const keepsObjectUrl = (state: DocumentReaderState) =>
  state.status === 'ready' && viewOf(state) === 'asset' && Boolean(state.objectUrl);

const nonEmpty = (...values: (string | null | undefined)[]) =>
  values.find((value): value is string => typeof value === 'string' && value !== '');

const failureMessage = (failure: unknown): string => {
  if (failure instanceof Error) return failure.message;
  if (failure !== null && typeof failure === 'object' && 'message' in failure) {
    const { message } = failure as { message: unknown };
    return typeof message === 'string' ? message : '';
  }
  return '';
};

export function useDocumentReader(inputs: DocumentReaderInputs) {
  const [documentReader, setPaneState] = useState<DocumentReaderState>(closedReaderState);
  const paneRef = useRef<DocumentReaderState>(closedReaderState);
  const documentReaderRequestRef = useRef(0);
  const documentReadersByChatKeyRef = useRef(new Map<string, DocumentReaderState>());
  const objectUrlsRef = useRef<ObjectUrlRegistry | null>(null);
  objectUrlsRef.current ??= new ObjectUrlRegistry();
  const objectUrls = objectUrlsRef.current;
  const inputsRef = useRef(inputs);
  inputsRef.current = inputs;

  const showPane = useCallback((state: DocumentReaderState) => {
    paneRef.current = state;
    setPaneState(state);
  }, []);

  const takeRequestNumber = useCallback(() => {
    documentReaderRequestRef.current += 1;
    const number = documentReaderRequestRef.current;
    return () => documentReaderRequestRef.current === number;
  }, []);

  const updateStoredDocumentReader = useCallback(
    (key: string, state: DocumentReaderState) => {
      if (!keepsObjectUrl(state)) objectUrls.revoke(key);
      documentReadersByChatKeyRef.current.set(key, state);
    },
    [objectUrls],
  );

  const setDocumentReader = useCallback(
    (update: StateUpdate) => {
      const next = typeof update === 'function' ? update(paneRef.current) : update;
      showPane(next);
      const key = inputsRef.current.activeChatKeyRef.current;
      if (key !== null) updateStoredDocumentReader(key, next);
    },
    [showPane, updateStoredDocumentReader],
  );

  // An open document or an error stays until the next result replaces it.
  const showLoading = useCallback(
    (state: Omit<DocumentReaderState, 'status' | 'document' | 'error'>) => {
      const status = paneRef.current.status;
      if (status === 'ready' || status === 'error') return;
      setDocumentReader({ ...state, status: 'loading', document: null, error: '' });
    },
    [setDocumentReader],
  );

  const openUrl = useCallback((url: string) => {
    const { setAppError } = inputsRef.current;
    setAppError('');
    openExternalUrl(url).catch((failure: unknown) => setAppError(formatAppError(failure)));
  }, []);

  const openSource = useCallback(
    (source: ChatSourceLike) => {
      if (source.url) {
        takeRequestNumber();
        openUrl(source.url);
        return;
      }
      const isCurrent = takeRequestNumber();
      const { accessToken, requireLogin } = inputsRef.current;
      if (!accessToken) {
        requireLogin(READER_TEXT.loginForSources);
        return;
      }
      const path = citationDocumentPath(source);
      if (path === null) {
        const asked = nonEmpty(source.path) ?? null;
        setDocumentReader({
          status: 'error',
          path: asked,
          target: asked,
          document: null,
          error: READER_TEXT.citationNotOpenable,
        });
        return;
      }
      const title = nonEmpty(source.title);
      showLoading({ view: 'document', path, target: path, title: title ?? path });
      readDocumentByCandidates(accessToken, workspacePathVariants(path)).then(
        ({ document, path: answered }) => {
          if (!isCurrent()) return;
          setDocumentReader({
            status: 'ready',
            view: 'document',
            path: answered,
            target: path,
            title: title ?? nonEmpty(document.title) ?? answered,
            document,
            error: '',
          });
        },
        (failure: unknown) => {
          if (!isCurrent()) return;
          setDocumentReader({
            status: 'error',
            view: 'document',
            path,
            target: path,
            document: null,
            error: formatAppError(failure),
          });
        },
      );
    },
    [openUrl, setDocumentReader, showLoading, takeRequestNumber],
  );

  const openAssetInReader = useCallback(
    async (path: string, title: string, isCurrent: () => boolean) => {
      const { accessToken } = inputsRef.current;
      if (!accessToken) return;
      try {
        const { blob, contentType } = await fetchFileAssetContent(accessToken, path);
        if (!isCurrent()) return;
        // Only ever an address that shows as what the pane draws: never a page at the application's origin.
        const objectUrl = await previewUrl(blob, contentType);
        if (!isCurrent()) {
          URL.revokeObjectURL(objectUrl);
          return;
        }
        objectUrls.record(inputsRef.current.activeChatKeyRef.current ?? NO_CHAT_KEY, objectUrl);
        setDocumentReader({
          status: 'ready',
          view: 'asset',
          path,
          target: path,
          title,
          document: null,
          error: '',
          objectUrl,
          contentType: contentType === '' ? null : contentType,
        });
      } catch (failure) {
        if (!isCurrent()) return;
        setDocumentReader({
          status: 'error',
          view: 'document',
          path,
          target: path,
          document: null,
          error: failureMessage(failure) || READER_TEXT.unableToOpenFile,
        });
      }
    },
    [objectUrls, setDocumentReader],
  );

  const listTree = useCallback(
    (path: string) => listKnowledgeTree(inputsRef.current.accessToken ?? '', path),
    [],
  );

  const openMurtavinePath = useCallback(
    (rawPath: string, title?: string | null, hint?: PathHint | null) => {
      const path = rawPath.trim();
      const { accessToken, requireLogin } = inputsRef.current;
      if (!accessToken) {
        requireLogin(READER_TEXT.loginForSources);
        return;
      }
      if (path === '' || hasUrlScheme(path) || isUuid(path) || !isOpenableKnowledgePath(path)) {
        takeRequestNumber();
        setDocumentReader({
          status: 'error',
          view: 'document',
          path: path === '' ? null : path,
          target: path === '' ? null : path,
          document: null,
          error: READER_TEXT.citationNotOpenable,
        });
        return;
      }
      const isCurrent = takeRequestNumber();
      const shownTitle = nonEmpty(title) ?? lastPathSegment(path);
      showLoading({ view: 'document', path, target: path, title: shownTitle });
      detectPathKind(path, hint, listTree).then(
        (kind) => {
          if (!isCurrent()) return;
          if (kind === 'folder') {
            setDocumentReader({
              status: 'ready',
              view: 'folder',
              path,
              target: path,
              title: shownTitle,
              document: null,
              error: '',
            });
          } else if (kind === 'document') {
            openSource({
              id: `murtavine-path:${path}`,
              kind: 'murtavine_document',
              path,
              title: nonEmpty(title) ?? path,
            });
          } else {
            void openAssetInReader(path, shownTitle, isCurrent);
          }
        },
        () => {
          if (!isCurrent()) return;
          setDocumentReader({
            status: 'error',
            view: 'document',
            path,
            target: path,
            document: null,
            error: READER_TEXT.unableToOpenFile,
          });
        },
      );
    },
    [listTree, openAssetInReader, openSource, setDocumentReader, showLoading, takeRequestNumber],
  );

  const openDocumentPath = useCallback(
    (path: string) =>
      openSource({ id: `file-tree:${path}`, kind: 'murtavine_document', path, title: lastPathSegment(path) }),
    [openSource],
  );

  const openWikiTarget = useCallback(
    (rawLink: string, currentPath?: string | null) => {
      const link = rawLink.trim();
      if (link === '') return;
      if (/^https?:\/\//i.test(link)) {
        openUrl(link);
        return;
      }
      const resolved = resolveWikiLink(link, currentPath);
      if (resolved === null) {
        takeRequestNumber();
        setDocumentReader({
          status: 'error',
          path: null,
          target: link,
          document: null,
          error: READER_TEXT.referenceNotOpenable,
        });
        return;
      }
      const isCurrent = takeRequestNumber();
      const { accessToken, requireLogin } = inputsRef.current;
      if (!accessToken) {
        requireLogin(READER_TEXT.loginForReferences);
        return;
      }
      const { path, target, lookupPaths } = resolved;
      showLoading({ view: 'document', path, target });
      readDocumentByCandidates(accessToken, lookupPaths).then(
        ({ document, path: answered }) => {
          if (!isCurrent()) return;
          setDocumentReader({
            status: 'ready',
            view: 'document',
            path: answered,
            target,
            document,
            error: '',
          });
        },
        async (failure: unknown) => {
          const readError = () =>
            setDocumentReader({
              status: 'error',
              view: 'document',
              path,
              target,
              document: null,
              error: formatAppError(failure),
            });
          const openable = lookupPaths.find(isOpenableKnowledgePath);
          if (openable === undefined) {
            if (isCurrent()) readError();
            return;
          }
          const kind = await detectPathKind(openable, null, listTree).catch(() => 'document' as const);
          if (!isCurrent()) return;
          const title = lastPathSegment(openable);
          if (kind === 'folder') {
            setDocumentReader({
              status: 'ready',
              view: 'folder',
              path: openable,
              target: openable,
              title,
              document: null,
              error: '',
            });
          } else if (kind === 'document') {
            readError();
          } else {
            void openAssetInReader(openable, title, isCurrent);
          }
        },
      );
    },
    [listTree, openAssetInReader, openUrl, setDocumentReader, showLoading, takeRequestNumber],
  );

  const refreshOpenDocumentPath = useCallback(
    async (path: string) => {
      const { accessToken } = inputsRef.current;
      if (!accessToken) return;
      let document: KnowledgeDocument;
      try {
        document = await readDocumentByPath(accessToken, path);
      } catch {
        console.warn(READER_TEXT.refreshFailed);
        return;
      }
      const refreshed = (state: DocumentReaderState): DocumentReaderState =>
        isReadyDocumentAt(state, path)
          ? { ...state, document, title: nonEmpty(state.title, document.title) ?? path, error: '' }
          : state;
      const store = documentReadersByChatKeyRef.current;
      for (const [key, state] of store) store.set(key, refreshed(state));
      showPane(refreshed(paneRef.current));
    },
    [showPane],
  );

  const updateOpenDocumentContent = useCallback(
    (path: string, content: string, revision: string) => {
      const updated = (state: DocumentReaderState): DocumentReaderState =>
        isReadyDocumentAt(state, path) && state.document
          ? { ...state, document: { ...state.document, content, revision } }
          : state;
      const store = documentReadersByChatKeyRef.current;
      for (const [key, state] of store) store.set(key, updated(state));
      showPane(updated(paneRef.current));
    },
    [showPane],
  );

  const resetDocumentReader = useCallback(() => {
    takeRequestNumber();
    setDocumentReader(closedReaderState);
  }, [setDocumentReader, takeRequestNumber]);

  const switchDocumentReaderToChat = useCallback(
    (key: string, fallback: DocumentReaderState = closedReaderState) => {
      takeRequestNumber();
      const shown = documentReadersByChatKeyRef.current.get(key) ?? fallback;
      // An open that was running in that chat was dropped by the new number.
      showPane(shown.status === 'loading' ? closedReaderState : shown);
    },
    [showPane, takeRequestNumber],
  );

  const deleteStoredDocumentReader = useCallback(
    (key: string) => {
      objectUrls.revoke(key);
      documentReadersByChatKeyRef.current.delete(key);
    },
    [objectUrls],
  );

  const clearStoredDocumentReaders = useCallback(() => {
    objectUrls.revokeAll();
    documentReadersByChatKeyRef.current.clear();
  }, [objectUrls]);

  useEffect(() => () => objectUrls.revokeAll(), [objectUrls]);

  // Each event number is looked at once, until a "sync_required" (a null event)
  // lets the next one count again; this window's own saves are already shown.
  const lastEventIdRef = useRef<number | null>(null);
  useKnowledgeEvents(inputs.knowledgeEvents, (knowledgeEvent) => {
    if (!knowledgeEvent) lastEventIdRef.current = null;
    if (!knowledgeEvent || !inputsRef.current.accessToken) return;
    if (lastEventIdRef.current === knowledgeEvent.event_id) return;
    lastEventIdRef.current = knowledgeEvent.event_id;
    const path = knowledgeEvent.path;
    const concerned =
      isReadyDocumentAt(paneRef.current, path) ||
      [...documentReadersByChatKeyRef.current.values()].some((state) => isReadyDocumentAt(state, path));
    if (!concerned) return;
    if (knowledgeEvent.payload.origin === pageOriginId) return;
    void refreshOpenDocumentPath(path);
  });

  return useMemo(
    () => ({
      documentReader,
      openSource,
      openMurtavinePath,
      openDocumentPath,
      openWikiTarget,
      refreshOpenDocumentPath,
      updateOpenDocumentContent,
      resetDocumentReader,
      switchDocumentReaderToChat,
      updateStoredDocumentReader,
      deleteStoredDocumentReader,
      clearStoredDocumentReaders,
      setDocumentReader,
      documentReaderRequestRef,
      documentReadersByChatKeyRef,
    }),
    [
      documentReader,
      openSource,
      openMurtavinePath,
      openDocumentPath,
      openWikiTarget,
      refreshOpenDocumentPath,
      updateOpenDocumentContent,
      resetDocumentReader,
      switchDocumentReaderToChat,
      updateStoredDocumentReader,
      deleteStoredDocumentReader,
      clearStoredDocumentReaders,
      setDocumentReader,
    ],
  );
}

export type DocumentReader = ReturnType<typeof useDocumentReader>;
