/** The five session resets, called in this order whenever a session ends. */
export interface SessionResets {
  abortAllChatGenerations(): void;
  resetChatThreads(): void;
  resetChatProjects(): void;
  clearStoredDocumentReaders(): void;
  resetDocumentReader(): void;
}

export function runSessionResets(resets: SessionResets): void {
  resets.abortAllChatGenerations();
  resets.resetChatThreads();
  resets.resetChatProjects();
  resets.clearStoredDocumentReaders();
  resets.resetDocumentReader();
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
  runSessionResets(current);
}
