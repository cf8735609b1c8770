import { createContext, type RefObject } from 'react';
import type { ChatSource } from './sources';
import type { AuthoredSource } from './answerText';

export interface AnswerHandlers {
  onCitationClick?: ((index: number, source: ChatSource) => void) | undefined;
  onWikiLinkClick?: ((target: string) => void) | undefined;
}

/**
 * What the link renderers read. Handlers go through a ref so that a new
 * handler function on every parent render leaves the drawn answer alone.
 */
export interface AnswerLinkContext {
  citations: readonly ChatSource[];
  entries: readonly AuthoredSource[];
  hasCitationHandler: boolean;
  hasWikiHandler: boolean;
  handlers: RefObject<AnswerHandlers>;
}

export const AnswerContext = createContext<AnswerLinkContext>({
  citations: [],
  entries: [],
  hasCitationHandler: false,
  hasWikiHandler: false,
  handlers: { current: {} },
});
