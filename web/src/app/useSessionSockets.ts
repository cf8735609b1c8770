// The session's sockets: opened from the access token, each feeding its
// feature: the chat session's reachability and the knowledge events.
import { startTransition, useEffect, useState } from 'react';
import type { StreamConnectionStatus } from '../chat';
import { createKnowledgeEventFeed, type KnowledgeEvent } from '../knowledge';
import { NO_SOCKETS, type SocketOpeners } from './socketOpeners';

export interface SessionSockets {
  connectionStatus: StreamConnectionStatus;
  /** The latest event, or null after a "sync_required". */
  knowledgeEvent: KnowledgeEvent | null;
  /** Every event, in order, for the screens that react to each one. */
  knowledgeEvents: ReturnType<typeof createKnowledgeEventFeed>;
}

/**
 * `chatServer` is the server address while signed in, null otherwise: the chat
 * session socket opens only then, and again for a new address.
 */
export function useSessionSockets(
  accessToken: string | null,
  chatServer: string | null,
  sockets: SocketOpeners = NO_SOCKETS,
): SessionSockets {
  const [knowledgeEvent, setKnowledgeEvent] = useState<KnowledgeEvent | null>(null);
  const [knowledgeEvents] = useState(createKnowledgeEventFeed);
  const [connectionStatus, setConnectionStatus] = useState<StreamConnectionStatus>(null);

  useEffect(() => {
    if (accessToken === null) return undefined;
    // No onError: a failing socket only reconnects, and the window shows nothing.
    return sockets.openKnowledgeEventSocket(accessToken, {
      // A replay after a reconnection brings events in bursts: each reaches the
      // screens' reactions in order, and as a transition the window redraws for
      // the latest of them instead of once per frame.
      onEvent: (event) => {
        knowledgeEvents.publish(event);
        startTransition(() => setKnowledgeEvent(event));
      },
      onSyncRequired: () => {
        knowledgeEvents.publish(null);
        setKnowledgeEvent(null);
      },
    });
  }, [accessToken, sockets, knowledgeEvents]);

  useEffect(() => {
    if (accessToken === null || chatServer === null) {
      setConnectionStatus(null);
      return undefined;
    }
    return sockets.openChatSessionSocket(accessToken, { onConnectionStatus: setConnectionStatus });
  }, [accessToken, chatServer, sockets]);

  return { connectionStatus, knowledgeEvent, knowledgeEvents };
}
