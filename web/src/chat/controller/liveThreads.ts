// The chat threads as they are this moment, held outside React. The controller's
// own state settles only on changes the window shows elsewhere (a status, a draft,
// a new message); a streamed paint changes its answer here alone, so only what
// reads that chat's messages draws again, not the sidebar or the rest of the window.
import { useCallback, useSyncExternalStore } from 'react';
import type { ChatViewMessage } from '../types';
import type { ChatThreads } from './chatThreads';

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

const NO_MESSAGES: ChatViewMessage[] = [];
const ignore = () => () => undefined;

/**
 * One chat's messages as they are now; draws again only when they change. Without a
 * store, the messages given.
 */
export function useLiveMessages(
  store: LiveThreads | undefined,
  key: string | null,
  fallback: ChatViewMessage[] = NO_MESSAGES,
): ChatViewMessage[] {
  const read = useCallback(
    () => (store && key !== null ? (store.get()[key]?.messages ?? NO_MESSAGES) : fallback),
    [store, key, fallback],
  );
  return useSyncExternalStore(store ? store.subscribe : ignore, read);
}
