// One WebSocket upgrade dispatcher per server: each stream registers its path.
import { isAllowedOrigin } from './cors.mjs';

function refuseUpgrade(socket, status, text) {
  socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
}

export function createUpgradeDispatcher(server) {
  const handlers = new Map();
  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const origin = req.headers.origin;
    // Browsers always send an Origin; only the pages CORS allows may connect.
    if (typeof origin === 'string' && !isAllowedOrigin(origin)) {
      refuseUpgrade(socket, 403, 'Forbidden');
      return;
    }
    const handler = handlers.get(url.pathname);
    if (!handler) {
      refuseUpgrade(socket, 404, 'Not Found');
      return;
    }
    handler(req, socket, head, url);
  });
  return {
    /** handler(req, socket, head, url) takes over the socket. */
    register(path, handler) {
      handlers.set(path, handler);
    },
    refuse: refuseUpgrade,
  };
}
