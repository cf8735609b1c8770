// A screen's reaction to each knowledge event, run once per event in order.
import { useEffect, useRef } from 'react';
import type { KnowledgeEventFeed, KnowledgeEventListener } from './knowledgeEventFeed';

/** Calls the newest `listener` for every event the feed hands on while the component is shown. */
export function useKnowledgeEvents(feed: KnowledgeEventFeed | null, listener: KnowledgeEventListener) {
  const latest = useRef(listener);
  latest.current = listener;
  useEffect(() => {
    if (!feed) return undefined;
    const stop = feed.subscribe((event) => latest.current(event));
    return () => void stop();
  }, [feed]);
}
