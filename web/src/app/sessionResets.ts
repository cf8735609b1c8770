/** The five session resets, called in this order whenever a session ends. */
export interface SessionResets {
  abortAllChatGenerations(): void;
  resetChatThreads(): void;
  resetChatProjects(): void;
  clearStoredDocumentReaders(): void;
  resetDocumentReader(): void;
}

/** Nothing to reset: no signed-in window is up. */
export const NO_RESETS: SessionResets = {
  abortAllChatGenerations: () => undefined,
  resetChatThreads: () => undefined,
  resetChatProjects: () => undefined,
  clearStoredDocumentReaders: () => undefined,
  resetDocumentReader: () => undefined,
};

/**
 * Runs the signed-in window's resets once, on whichever comes first: the
 * session ending or the window going.
 */
export function endSessionState(resets: { current: SessionResets }): void {
  const current = resets.current;
  resets.current = NO_RESETS;
  current.abortAllChatGenerations();
  current.resetChatThreads();
  current.resetChatProjects();
  current.clearStoredDocumentReaders();
  current.resetDocumentReader();
}
