// The knowledge-event socket arrives with the knowledge subsystem; until then
// it opens nothing and answers a closer that does nothing.
export interface KnowledgeEventSocketOptions {
  accessToken: string;
  onEvent: (event: unknown) => void;
  onSyncRequired: () => void;
}

export function openKnowledgeEventSocket(_options: KnowledgeEventSocketOptions): () => void {
  return () => undefined;
}
