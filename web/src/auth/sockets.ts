// The sockets a session opens belong to the chat and knowledge subsystems;
// the session only says when. Without openers it opens nothing.
import type { ChatSessionSocketOptions } from '../chat';

export interface KnowledgeEventSocketOptions {
  accessToken: string;
  onEvent: (event: unknown) => void;
  onSyncRequired: () => void;
}

export type CloseSocket = () => void;

export interface SocketOpeners {
  openKnowledgeEventSocket(options: KnowledgeEventSocketOptions): CloseSocket;
  openChatSessionSocket(accessToken: string, options: ChatSessionSocketOptions): CloseSocket;
}

export const NO_SOCKETS: SocketOpeners = {
  openKnowledgeEventSocket: () => () => undefined,
  openChatSessionSocket: () => () => undefined,
};
