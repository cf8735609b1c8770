// The chat-session socket arrives with the chat subsystem; until then it
// opens nothing and answers a closer that does nothing.
export function openChatSessionSocket(_accessToken: string): () => void {
  return () => undefined;
}
