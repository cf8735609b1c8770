// Screens loaded on first use. A chunk that fails to load throws while drawing,
// which the route's error screen catches instead of leaving the window blank.
import { lazy, type ComponentType } from 'react';
import { loadChatScreens } from '../chat';
import { loadKnowledgeScreens } from '../knowledge';

// A module import is fetched once, so every screen of one chunk shares the request.
export function lazyNamed<M, K extends keyof M>(load: () => Promise<M>, name: K): M[K] {
  return lazy(async () => ({ default: (await load())[name] as ComponentType })) as M[K];
}

export function loadSignedInParts() {
  // The chat screen and the side panes are what the window opens with: fetch them alongside.
  loadChatScreens().catch(() => undefined);
  loadKnowledgeScreens().catch(() => undefined);
  return import('./signedInParts');
}
