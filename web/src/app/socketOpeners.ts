// The session's sockets, their code fetched the first time one opens: the
// connect and sign-in screens never open one.
import { loadSessionSocket, type ChatSessionSocketOptions } from '../chat';
import { loadEventSocket, type KnowledgeEventCallbacks } from '../knowledge';

export type CloseSocket = () => void;

export interface SocketOpeners {
  openKnowledgeEventSocket(accessToken: string, callbacks: KnowledgeEventCallbacks): CloseSocket;
  openChatSessionSocket(accessToken: string, options: ChatSessionSocketOptions): CloseSocket;
}

export const NO_SOCKETS: SocketOpeners = {
  openKnowledgeEventSocket: () => () => undefined,
  openChatSessionSocket: () => () => undefined,
};

/** Opens once the code is here; closing first means it never opens. */
export function openWhenLoaded<A extends unknown[]>(
  load: () => Promise<(...args: A) => CloseSocket>,
): (...args: A) => CloseSocket {
  return (...args) => {
    let close: CloseSocket | null = null;
    let closed = false;
    load().then(
      (open) => {
        if (!closed) close = open(...args);
      },
      (error: unknown) => console.error('Unable to load the socket code.', error),
    );
    return () => {
      closed = true;
      close?.();
    };
  };
}

export const SESSION_SOCKETS: SocketOpeners = {
  openKnowledgeEventSocket: openWhenLoaded(async () => (await loadEventSocket()).openKnowledgeEventSocket),
  openChatSessionSocket: openWhenLoaded(async () => (await loadSessionSocket()).openChatSessionSocket),
};
