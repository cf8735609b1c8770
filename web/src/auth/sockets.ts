// The sockets a session opens belong to the chat and knowledge subsystems;
// the session only says when. Without openers it opens nothing.
import type { ChatSessionSocketOptions } from '../chat';
import type { KnowledgeEventCallbacks } from '../knowledge';

export type CloseSocket = () => void;

export interface SocketOpeners {
  openKnowledgeEventSocket(accessToken: string, callbacks: KnowledgeEventCallbacks): CloseSocket;
  openChatSessionSocket(accessToken: string, options: ChatSessionSocketOptions): CloseSocket;
}

export const NO_SOCKETS: SocketOpeners = {
  openKnowledgeEventSocket: () => () => undefined,
  openChatSessionSocket: () => () => undefined,
};
