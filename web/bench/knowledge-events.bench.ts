// Injected into the signed-in window before it loads: counts the frames that
// the knowledge-event socket hands to its handler, per socket, so the runner
// knows when the replay after a reconnection has been handled in full.
interface KnowledgeReplayProbe {
  sockets: number;
  framesOnLatest: number;
  handlerMs: number;
}

declare global {
  interface Window {
    knowledgeReplayProbe: KnowledgeReplayProbe;
  }
}

const probe: KnowledgeReplayProbe = { sockets: 0, framesOnLatest: 0, handlerMs: 0 };
window.knowledgeReplayProbe = probe;

const NativeWebSocket = window.WebSocket;
class CountingWebSocket extends NativeWebSocket {
  private readonly knowledge: boolean;

  constructor(url: string | URL, protocols?: string | string[]) {
    super(url, protocols);
    this.knowledge = String(url).includes('/knowledge/events');
    if (this.knowledge) {
      probe.sockets += 1;
      probe.framesOnLatest = 0;
    }
  }

  override set onmessage(handler: ((event: MessageEvent) => void) | null) {
    if (!this.knowledge || handler === null) {
      super.onmessage = handler;
      return;
    }
    super.onmessage = (event: MessageEvent) => {
      const start = performance.now();
      handler(event);
      probe.handlerMs += performance.now() - start;
      probe.framesOnLatest += 1;
    };
  }
}
window.WebSocket = CountingWebSocket;

export {};
