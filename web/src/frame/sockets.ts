// The knowledge-event and chat-session sockets arrive with their own
// subsystems. Until then the controller calls these openers, which open
// nothing and answer a closer that does nothing.
export interface KnowledgeEventSocketOptions {
  accessToken: string;
  onEvent: (event: unknown) => void;
  onSyncRequired: () => void;
}

export type CloseSocket = () => void;

export interface SocketOpeners {
  openKnowledgeEventSocket(options: KnowledgeEventSocketOptions): CloseSocket;
  openChatSessionSocket(accessToken: string): CloseSocket;
}

export const socketOpenersNotYetAvailable: SocketOpeners = {
  openKnowledgeEventSocket: () => () => undefined,
  openChatSessionSocket: () => () => undefined,
};
