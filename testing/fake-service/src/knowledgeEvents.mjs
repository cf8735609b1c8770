// The knowledge-event socket: "authenticate" with an after_id, an "ack", the
// logged events above it in order, then the live ones. Every socket keeps
// what the tests ask about: its authenticate frame, origin, close and times.
import { WebSocketServer } from 'ws';

export const KNOWLEDGE_EVENTS_PATH = '/v1/knowledge/events';
const MAX_FRAMES_LOGGED_PER_SOCKET = 200;
const MAX_UPGRADES_LOGGED = 10_000;
// Policy violation: the service closes a socket whose token it refused.
const CLOSE_UNAUTHORIZED = { code: 1008, reason: 'unauthorized' };

export function createKnowledgeEvents({ getState, getKnowledge }) {
  const wss = new WebSocketServer({ noServer: true });
  let clients = [];
  let nextClientId = 1;
  let refuseUpgrades = 0;
  let upgrades = []; // { at, refused } per upgrade request, refused ones included
  let session = { ack: true };
  let unsubscribe = () => undefined;

  const sendText = (client, text) => {
    if (client.open) client.ws.send(text);
  };
  const send = (client, frame) => sendText(client, JSON.stringify(frame));

  function attach() {
    unsubscribe();
    unsubscribe = getKnowledge().onEvent((event) => {
      for (const client of clients) if (client.live) send(client, event);
    });
  }

  function reset() {
    for (const client of clients) if (client.open) client.ws.terminate();
    clients = [];
    upgrades = [];
    refuseUpgrades = 0;
    session = { ack: true };
    attach();
  }

  function onFrame(client, data, isBinary) {
    if (isBinary) return;
    let frame;
    try {
      frame = JSON.parse(data.toString('utf8'));
    } catch {
      frame = { unparsed: data.toString('utf8') };
    }
    if (client.frames.length < MAX_FRAMES_LOGGED_PER_SOCKET) client.frames.push(frame);
    if (typeof frame !== 'object' || frame === null || frame.type !== 'authenticate' || client.authenticate) return;
    client.authenticate = frame;
    client.authenticatedAt = Date.now();
    const user = getState().userForAccessToken(frame.access_token);
    if (!user) {
      send(client, { type: 'error', message: 'Invalid access token.' });
      client.ws.close(CLOSE_UNAUTHORIZED.code, CLOSE_UNAUTHORIZED.reason);
      return;
    }
    client.user = user;
    if (!session.ack) return;
    send(client, { type: 'ack', request_id: frame.request_id });
    const after = Number(frame.after_id);
    for (const event of getKnowledge().eventsAfter(Number.isFinite(after) ? after : 0)) send(client, event);
    client.live = true;
  }

  function handleUpgrade(req, socket, head, refuse) {
    const refused = refuseUpgrades > 0;
    if (upgrades.length < MAX_UPGRADES_LOGGED) upgrades.push({ at: Date.now(), refused });
    if (refused) {
      refuseUpgrades -= 1;
      refuse(socket, 503, 'Service Unavailable');
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      const client = {
        id: nextClientId++,
        ws,
        origin: req.headers.origin ?? null,
        url: req.url,
        frames: [],
        authenticate: null,
        user: null,
        live: false,
        open: true,
        openedAt: Date.now(),
        authenticatedAt: null,
        closedAt: null,
        closeCode: null,
        closeReason: null,
      };
      clients.push(client);
      ws.on('message', (data, isBinary) => onFrame(client, data, isBinary));
      ws.on('close', (code, reason) => {
        client.open = false;
        client.live = false;
        client.closedAt = Date.now();
        client.closeCode = code;
        client.closeReason = reason.toString('utf8');
      });
      ws.on('error', () => undefined);
    });
  }

  function drop(how) {
    const open = clients.filter((c) => c.open);
    for (const client of open) {
      if (how && how.code !== undefined) client.ws.close(Number(how.code), String(how.reason ?? ''));
      else client.ws.terminate();
    }
    return open.length;
  }

  /** Sends a frame (or raw text) to every authenticated socket; optionally logs an event first. */
  function push({ frame, text, log = false }) {
    let outgoing = frame;
    if (log && frame && typeof frame === 'object') outgoing = getKnowledge().logEvent(frame, { broadcast: false });
    const targets = clients.filter((c) => c.open && c.user);
    for (const client of targets) {
      if (text !== undefined) sendText(client, String(text));
      else send(client, outgoing);
    }
    return targets.length;
  }

  function describe(client) {
    return {
      socket: client.id,
      origin: client.origin,
      url: client.url,
      open: client.open,
      authenticate: client.authenticate,
      frames: client.frames,
      user: client.user?.email ?? null,
      openedAt: client.openedAt,
      authenticatedAt: client.authenticatedAt,
      closedAt: client.closedAt,
      closeCode: client.closeCode,
      closeReason: client.closeReason,
    };
  }

  return {
    handleUpgrade,
    reset,
    drop,
    push,
    refuse(count) {
      refuseUpgrades = Number.isInteger(count) && count >= 0 ? count : 1;
      return refuseUpgrades;
    },
    configure(changes) {
      if (typeof changes.ack === 'boolean') session.ack = changes.ack;
      return session;
    },
    sockets: () => clients.map(describe),
    upgrades: () => upgrades,
    close() {
      for (const client of clients) if (client.open) client.ws.terminate();
      wss.close();
    },
  };
}
