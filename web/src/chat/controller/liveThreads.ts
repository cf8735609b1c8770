// The chat threads as they are this moment, held outside React. The controller's
// own state settles only on changes the window shows elsewhere (a status, a draft,
// a new message); a streamed paint changes its answer here alone, so only what
// reads that chat's messages draws again, not the sidebar or the rest of the window.
import { useCallback, useSyncExternalStore } from 'react';
import type { ChatThread, ChatThreads } from './chatThreads';

export interface LiveThreads {
  get(): ChatThreads;
  set(next: ChatThreads): void;
  subscribe(listener: () => void): () => void;
}

export function createLiveThreads(initial: ChatThreads = {}): LiveThreads {
  let current = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    set(next) {
      if (next === current) return;
      current = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

const ignore = () => () => undefined;

/**
 * One chat's thread as it is now, streamed answer and status read together; draws again
 * only when that thread changes. Without a store, nothing.
 */
export function useLiveThread(store: LiveThreads | undefined, key: string | null): ChatThread | undefined {
  const read = useCallback(() => (key === null ? undefined : store?.get()[key]), [store, key]);
  return useSyncExternalStore(store ? store.subscribe : ignore, read);
}
