// How the session's knowledge events reach the screens that react to them.
import type { KnowledgeEvent } from './knowledgeEvents';

/** What a consumer is handed: each accepted event, or null for a "sync_required". */
export type KnowledgeEventListener = (event: KnowledgeEvent | null) => void;

/**
 * Hands each event of the session's socket to every consumer, in the order
 * received. A replay after a reconnection comes as a burst: consumers that
 * only saw the latest event would miss the folders and documents of the rest.
 */
export interface KnowledgeEventFeed {
  publish(event: KnowledgeEvent | null): void;
  subscribe(listener: KnowledgeEventListener): () => void;
}

export function createKnowledgeEventFeed(): KnowledgeEventFeed {
  const listeners = new Set<KnowledgeEventListener>();
  return {
    publish(event) {
      for (const listener of [...listeners]) listener(event);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
