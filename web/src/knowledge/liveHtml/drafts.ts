// Unsaved work of a live page, kept in local storage per document path and
// revision until a save, "Load latest", "Discard" or a stale check removes it.
// Storage that is missing or full is ignored: drafts are a convenience.

export const LIVE_HTML_DRAFT_PREFIX = 'murtavine.liveHtmlDraft.v1';

export interface LiveHtmlDraft {
  syncRootHtml: string;
  savedAt: number;
}

export const liveHtmlDraftKey = (path: string, revision: string) =>
  `${LIVE_HTML_DRAFT_PREFIX}:${path}:${revision}`;

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

function isDraft(value: unknown): value is LiveHtmlDraft {
  if (value === null || typeof value !== 'object') return false;
  const record = value as Record<string, unknown>;
  return typeof record.syncRootHtml === 'string' && typeof record.savedAt === 'number';
}

export function readLiveHtmlDraft(path: string, revision: string): LiveHtmlDraft | null {
  const key = liveHtmlDraftKey(path, revision);
  try {
    const store = storage();
    const raw = store?.getItem(key) ?? null;
    if (raw === null) return null;
    let parsed: unknown = null;
    try {
      parsed = JSON.parse(raw);
    } catch {
      parsed = null;
    }
    if (isDraft(parsed)) return { syncRootHtml: parsed.syncRootHtml, savedAt: parsed.savedAt };
    store?.removeItem(key);
    return null;
  } catch {
    return null;
  }
}

export function writeLiveHtmlDraft(path: string, revision: string, syncRootHtml: string): void {
  try {
    const draft: LiveHtmlDraft = { syncRootHtml, savedAt: Date.now() };
    storage()?.setItem(liveHtmlDraftKey(path, revision), JSON.stringify(draft));
  } catch {
    // A full or missing storage only costs the draft.
  }
}

/** Removes the drafts of every revision of the path. */
export function clearLiveHtmlDrafts(path: string): void {
  try {
    const store = storage();
    if (!store) return;
    const prefix = `${LIVE_HTML_DRAFT_PREFIX}:${path}:`;
    const keys: string[] = [];
    for (let i = 0; i < store.length; i += 1) {
      const key = store.key(i);
      if (key?.startsWith(prefix)) keys.push(key);
    }
    for (const key of keys) store.removeItem(key);
  } catch {
    // Nothing to tidy without storage.
  }
}
