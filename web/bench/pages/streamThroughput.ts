// Runs one chat turn with empty callbacks and measures how fast it takes events in.
import { streamChatTurn } from '../../src/chat/stream/turnClient';
import { setMurtavineBaseUrl } from '../../src/platform/serverAddress';

interface StreamThroughputResult {
  events: number;
  seconds: number;
  longestTaskMs: number;
  longTasks: number;
  answerCharacters: number;
  handlerMs: number;
}

// Time spent in the turn client's message handler, to tell it from time spent waiting.
let handlerMs = 0;
const NativeWebSocket = window.WebSocket;
class TimedWebSocket extends NativeWebSocket {
  override set onmessage(handler: ((event: MessageEvent) => void) | null) {
    super.onmessage = handler
      ? (event: MessageEvent) => {
          const start = performance.now();
          handler(event);
          handlerMs += performance.now() - start;
        }
      : null;
  }
}
window.WebSocket = TimedWebSocket;

declare global {
  interface Window {
    runStreamThroughput(base: string, events: number): Promise<StreamThroughputResult>;
  }
}

window.runStreamThroughput = async (base, events) => {
  await setMurtavineBaseUrl(base);
  const login = await fetch(`${base}/v1/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: 'ada@example.test', password: 'correct-horse' }),
  });
  const token = ((await login.json()) as { tokens: { access_token: string } }).tokens.access_token;
  // The browser reports only tasks of 50 ms and more.
  let longestTaskMs = 0;
  let longTasks = 0;
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      longTasks += 1;
      longestTaskMs = Math.max(longestTaskMs, entry.duration);
    }
  });
  observer.observe({ type: 'longtask' });
  const start = performance.now();
  const conversation = await streamChatTurn(token, 'bench', {});
  const seconds = (performance.now() - start) / 1000;
  observer.disconnect();
  const answer = conversation.messages.at(-1)?.content ?? '';
  return {
    events,
    seconds,
    longestTaskMs: Math.round(longestTaskMs),
    longTasks,
    answerCharacters: answer.length,
    handlerMs: Math.round(handlerMs),
  };
};
