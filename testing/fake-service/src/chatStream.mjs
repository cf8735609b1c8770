// The chat stream: authenticate, start or append a turn that plays a script
// of numbered events, replay on subscribe, steer and cancel. Every sequenced
// event is kept so a reconnecting client can ask for what it missed.
import { randomUUID } from 'node:crypto';
import { WebSocketServer } from 'ws';

export const CHAT_STREAM_PATH = '/v1/chat-stream';
const MAX_FRAMES_LOGGED_PER_SOCKET = 5000;
const DEFAULT_SCRIPT = [{ delta: 'Hello from the fake service.' }, { done: {} }];

const now = () => new Date().toISOString();

const EMAIL_TOOLS = { composeGmail: 'gmail', composeOutlook: 'outlook' };

const escapeHtml = (text) =>
  text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

/** A small Markdown rendering: escaped paragraphs with bold; enough for a preview to differ from its source. */
export function renderEmailHtml(markdown) {
  return String(markdown)
    .split(/\n{2,}/)
    .map((para) => `<p>${escapeHtml(para).replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>').replace(/\n/g, '<br>')}</p>`)
    .join('');
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * `answerFor(frame)`, when given, scripts a turn no test control queued; `steerAnswer(frame)`
 * gives the steps a steer adds to the running turn, played before its next step.
 */
export function createChatStream({ getState, answerFor = null, steerAnswer = null }) {
  const wss = new WebSocketServer({ noServer: true });
  let conversations = new Map(); // id -> { userId, seq, events, turns: Map, subscribers: Set }
  let idempotency = new Map(); // key -> { conversation_id, turn_id }
  let scripts = [];
  let refuseUpgrades = 0;
  let session = { ack: true, subscribeAck: true, controlAck: 'echo', cancelEvent: true };
  let recovery = { status: [], recover: [] };
  let clients = []; // { id, ws, frames, closeCode, closeReason, open, user }
  let nextClientId = 1;
  let emailDrafts = new Map(); // conversation id -> { listings, drafts: [{ ...draft, fromListing }] }

  function reset() {
    for (const client of clients) if (client.open) client.ws.terminate();
    conversations = new Map();
    idempotency = new Map();
    scripts = [];
    refuseUpgrades = 0;
    session = { ack: true, subscribeAck: true, controlAck: 'echo', cancelEvent: true };
    recovery = { status: [], recover: [] };
    clients = [];
    emailDrafts = new Map();
  }

  const send = (client, frame) => {
    if (client.open) client.ws.send(JSON.stringify(frame));
  };

  function envelope(conversation, turn, eventType, payload, live) {
    return {
      type: 'chat.event',
      event_type: eventType,
      event_id: randomUUID(),
      conversation_id: conversation.record.id,
      turn_id: turn.id,
      conversation_seq: live.conversationSeq,
      turn_seq: live.turnSeq,
      delivery: 'live',
      payload,
    };
  }

  /** Numbers and keeps one event; sends it live unless held back. */
  function emit(conversation, turn, eventType, payload, { sendLive = true } = {}) {
    conversation.seq += 1;
    turn.seq += 1;
    const event = envelope(conversation, turn, eventType, payload, {
      conversationSeq: conversation.seq,
      turnSeq: turn.seq,
    });
    conversation.events.push(event);
    if (sendLive) {
      turn.lastEvent = event;
      broadcast(conversation, event);
    }
    return event;
  }

  function broadcast(conversation, frame) {
    for (const client of conversation.subscribers) send(client, frame);
  }

  function finishTurn(conversation, turn, { completion, extras } = {}) {
    turn.running = false;
    const record = conversation.record;
    record.messages.push({
      id: randomUUID(),
      conversation_id: record.id,
      role: 'assistant',
      content: turn.answer,
      completion_status: completion ?? null,
      ...(extras ?? {}),
    });
    record.updated_at = now();
  }

  async function play(conversation, turn, script) {
    for (const step of script) {
      while (turn.running && turn.steered.length > 0) playStep(conversation, turn, turn.steered.shift(), true);
      if (!turn.running) return;
      if (step.wait !== undefined) await sleep(Number(step.wait));
      else if (step.silence) return;
      else if (step.drop !== undefined) {
        for (const client of conversation.subscribers) dropClient(client, step.drop);
      } else if (step.duplicate) {
        if (turn.lastEvent) broadcast(conversation, turn.lastEvent);
      } else if (step.holdBack !== undefined) {
        playStep(conversation, turn, step.holdBack, false);
      } else if (step.generate !== undefined) {
        await generate(conversation, turn, step.generate);
      } else {
        playStep(conversation, turn, step, true);
      }
      // Let the socket write between steps, as a real service would.
      await new Promise((resolve) => setImmediate(resolve));
    }
  }

  async function generate(conversation, turn, { text = 'x', chunk = 1, count, perSecond = 0, duplicateEvery = 0, holdBackEvery = 0 }) {
    const pieces = [];
    // Numbered pieces, so no piece starts with what the text before it ends with.
    if (count !== undefined) for (let i = 0; i < count; i += 1) pieces.push(`${text}${i} `);
    else for (let i = 0; i < text.length; i += chunk) pieces.push(text.slice(i, i + chunk));
    const pause = perSecond > 0 ? 1000 / perSecond : 0;
    for (let i = 0; i < pieces.length && turn.running; i += 1) {
      const held = holdBackEvery > 0 && (i + 1) % holdBackEvery === 0;
      emit(conversation, turn, 'answer_delta', { delta: pieces[i] }, { sendLive: !held });
      turn.answer += pieces[i];
      if (duplicateEvery > 0 && (i + 1) % duplicateEvery === 0 && !held) broadcast(conversation, turn.lastEvent);
      if (pause > 0) await sleep(pause);
      else if (i % 200 === 199) await new Promise((resolve) => setImmediate(resolve));
    }
  }

  function playStep(conversation, turn, step, live) {
    const record = conversation.record;
    const opts = { sendLive: live };
    if (step.delta !== undefined) {
      if (step.transient) {
        // Shown ahead of the sequence; its numbered copy is kept but not sent.
        broadcast(conversation, {
          ...envelope(conversation, turn, 'answer_delta', { delta: step.delta }, { conversationSeq: -1, turnSeq: -1 }),
        });
        emit(conversation, turn, 'answer_delta', { delta: step.delta }, { sendLive: false });
      } else {
        emit(conversation, turn, 'answer_delta', { delta: step.delta }, opts);
      }
      turn.answer += step.delta;
    } else if (step.thinking !== undefined) emit(conversation, turn, 'thinking_delta', { delta: step.thinking }, opts);
    else if (step.warning !== undefined) emit(conversation, turn, 'warning', { message: step.warning }, opts);
    else if (step.activity !== undefined) {
      emit(conversation, turn, 'activity', step.activity, opts);
      stageEmailDraft(record.id, step.activity, step);
    } else if (step.toolCall !== undefined) {
      emit(conversation, turn, 'tool_call', step.toolCall, opts);
      stageEmailDraft(record.id, step.toolCall, step);
    }
    else if (step.attemptReset !== undefined) {
      turn.answer = '';
      emit(conversation, turn, 'attempt_reset', typeof step.attemptReset === 'string' ? { message: step.attemptReset } : {}, opts);
    } else if (step.error !== undefined) emit(conversation, turn, 'error', { message: step.error }, opts);
    else if (step.title !== undefined) {
      record.title = String(step.title);
      broadcast(conversation, {
        type: 'chat.event',
        event_type: 'title',
        conversation_id: record.id,
        turn_id: turn.id,
        payload: { conversation: record },
      });
    } else if (step.raw !== undefined) broadcast(conversation, step.raw);
    else if (step.rawText !== undefined) sendRaw(conversation, String(step.rawText));
    else if (step.rawBinary !== undefined) sendRaw(conversation, Buffer.from([1, 2, 3]));
    else if (step.done !== undefined) {
      const { conversation: given = true, status, citations, activities, tool_call_summaries } = step.done;
      // Chat drafts named without a scope belong to this conversation.
      const generated_documents = step.done.generated_documents?.map((d) =>
        d && d.scopeType === 'chat' && d.scopeId === undefined ? { ...d, scopeId: record.id } : d,
      );
      const extras = { citations, activities, tool_call_summaries, generated_documents };
      for (const key of Object.keys(extras)) if (extras[key] === undefined) delete extras[key];
      if (status !== 'failed') finishTurn(conversation, turn, { extras });
      else turn.running = false;
      const payload = {};
      // A script may hand its own final conversation; else the one built from the stream.
      if (given && typeof given === 'object') payload.conversation = given;
      else if (given) payload.conversation = record;
      if (status !== undefined) payload.status = status;
      emit(conversation, turn, 'done', payload, opts);
    } else if (step.cancelled !== undefined) {
      turn.running = false;
      emit(conversation, turn, 'cancelled', { conversation: record }, opts);
    }
  }

  function sendRaw(conversation, data) {
    for (const client of conversation.subscribers) if (client.open) client.ws.send(data);
  }

  function dropClient(client, how) {
    if (!client.open) return;
    if (how && typeof how === 'object' && how.code !== undefined) client.ws.close(Number(how.code), String(how.reason ?? ''));
    else client.ws.terminate();
  }

  function startTurn(client, frame, conversationId) {
    const { request_id: requestId, idempotency_key: key } = frame;
    const known = typeof key === 'string' ? idempotency.get(key) : undefined;
    if (known) {
      // The same start after a reconnection: the same ids, nothing new starts.
      const conversation = conversations.get(known.conversation_id);
      conversation?.subscribers.add(client);
      send(client, { type: 'ack', request_id: requestId, ...known });
      return;
    }
    const script = scripts.shift() ?? answerFor?.(frame) ?? DEFAULT_SCRIPT;
    const first = script[0];
    if (first && first.dropBeforeAck) {
      // The connection is lost before the start is acknowledged; the re-sent start plays the rest.
      scripts.unshift(script.slice(1));
      dropClient(client, null);
      return;
    }
    if (first && first.refuse !== undefined) {
      send(client, { type: 'error', message: String(first.refuse), request_id: requestId });
      return;
    }
    let conversation = conversationId ? conversations.get(conversationId) : undefined;
    if (conversationId && (!conversation || conversation.userId !== client.user.id)) {
      send(client, { type: 'error', message: 'Conversation not found.', request_id: requestId });
      return;
    }
    if (!conversation) {
      const created = now();
      const record = {
        id: randomUUID(),
        project_id: frame.conversation?.project_id ?? null,
        title: 'New conversation',
        created_at: created,
        updated_at: created,
        messages: [],
      };
      conversation = { record, userId: client.user.id, seq: 0, events: [], turns: new Map(), subscribers: new Set() };
      conversations.set(record.id, conversation);
      getState().putChatConversation(client.user.id, record);
    }
    const record = conversation.record;
    record.messages.push({
      id: randomUUID(),
      conversation_id: record.id,
      role: 'user',
      content: String(frame.message ?? ''),
      attachments: Array.isArray(frame.attachments) ? frame.attachments : frame.conversation?.attachments ?? [],
    });
    const turn = { id: randomUUID(), seq: 0, running: true, answer: '', lastEvent: null, steered: [] };
    conversation.turns.set(turn.id, turn);
    conversation.subscribers.add(client);
    const ids = { conversation_id: record.id, turn_id: turn.id };
    if (typeof key === 'string') idempotency.set(key, ids);
    send(client, { type: 'ack', request_id: requestId, ...ids });
    play(conversation, turn, script).catch((error) => {
      process.stderr.write(`fake service: chat script failed: ${error?.stack ?? error}\n`);
    });
  }

  function subscribe(client, frame) {
    const conversation = conversations.get(frame.conversation_id);
    if (!conversation || conversation.userId !== client.user.id) {
      send(client, { type: 'error', message: 'Conversation not found.', request_id: frame.request_id });
      return;
    }
    send(client, { type: 'ack', request_id: frame.request_id, conversation_id: conversation.record.id });
    const after = Number.isInteger(frame.after_conversation_seq) ? frame.after_conversation_seq : 0;
    for (const event of conversation.events) {
      if (event.conversation_seq > after) send(client, { ...event, delivery: 'replay' });
    }
    conversation.subscribers.add(client);
    const running = [...conversation.turns.values()].find((t) => t.running);
    if (running && session.subscribeAck) {
      send(client, { type: 'ack', conversation_id: conversation.record.id, turn_id: running.id });
    }
  }

  function control(client, frame) {
    const conversation = conversations.get(frame.conversation_id);
    const turn = conversation?.turns.get(frame.turn_id);
    if (!conversation || !turn || conversation.userId !== client.user.id) {
      send(client, { type: 'error', message: 'Turn not found.', request_id: frame.request_id });
      return;
    }
    if (session.controlAck === 'echo') {
      send(client, { type: 'ack', request_id: frame.request_id, conversation_id: conversation.record.id, turn_id: turn.id });
    } else if (session.controlAck === 'wrong') {
      send(client, { type: 'ack', request_id: frame.request_id, conversation_id: conversation.record.id, turn_id: 'other-turn' });
    }
    if (frame.type === 'steer_turn' && turn.running && steerAnswer) turn.steered.push(...steerAnswer(frame));
    if (frame.type === 'cancel_turn' && turn.running && session.cancelEvent) {
      turn.running = false;
      emit(conversation, turn, 'cancelled', { conversation: conversation.record });
    }
  }

  function onFrame(client, data, isBinary) {
    if (isBinary) return;
    let frame;
    try {
      frame = JSON.parse(data.toString('utf8'));
    } catch {
      return;
    }
    if (client.frames.length < MAX_FRAMES_LOGGED_PER_SOCKET) client.frames.push(frame);
    if (typeof frame !== 'object' || frame === null) return;
    if (frame.type === 'authenticate') {
      const user = getState().userForAccessToken(frame.access_token);
      if (!user) {
        send(client, { type: 'error', message: 'Invalid access token.', request_id: frame.request_id });
        return;
      }
      client.user = user;
      if (session.ack) send(client, { type: 'ack', request_id: frame.request_id });
      return;
    }
    if (!client.user) {
      send(client, { type: 'error', message: 'Not authenticated.', request_id: frame.request_id });
      return;
    }
    if (frame.type === 'start_turn') startTurn(client, frame, null);
    else if (frame.type === 'append_turn') startTurn(client, frame, String(frame.conversation_id));
    else if (frame.type === 'subscribe_conversation') subscribe(client, frame);
    else if (frame.type === 'steer_turn' || frame.type === 'cancel_turn') control(client, frame);
  }

  function handleUpgrade(req, socket, head, refuse) {
    if (refuseUpgrades > 0) {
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
        open: true,
        closeCode: null,
        closeReason: null,
        user: null,
      };
      clients.push(client);
      ws.on('message', (data, isBinary) => onFrame(client, data, isBinary));
      ws.on('close', (code, reason) => {
        client.open = false;
        client.closeCode = code;
        client.closeReason = reason.toString('utf8');
        for (const conversation of conversations.values()) conversation.subscribers.delete(client);
      });
      ws.on('error', () => undefined);
    });
  }

  function recoveryAnswer(kind, conversationId, turnId, body) {
    const conversation = conversations.get(conversationId);
    const turn = conversation?.turns.get(turnId);
    const queued = recovery[kind].shift();
    const base = {
      status: turn && !turn.running ? 'already_terminal' : 'wait',
      retry_after_seconds: 1,
      recover_after_seconds: 0,
      server_recovery_active: false,
      conversation_id: conversationId,
      turn_id: turnId,
      assistant_message_id: null,
      recovered_characters: null,
    };
    const answer = { ...base, ...(queued ?? {}) };
    if (kind === 'recover' && answer.status === 'recovered' && turn?.running) {
      turn.answer = String(body?.observed_answer_text ?? turn.answer);
      finishTurn(conversation, turn, { completion: 'incomplete' });
    }
    return answer;
  }

  /** Stored conversations as the service would keep them, with UUID ids throughout. */
  function seedConversations(body) {
    const state = getState();
    const user = state.findUserByEmail(body.email ?? 'ada@example.test');
    if (!user) return [];
    const made = [];
    for (const given of Array.isArray(body.conversations) ? body.conversations : []) {
      const at = given.updated_at ?? now();
      const record = {
        id: randomUUID(),
        project_id: given.project_id ?? null,
        title: String(given.title ?? 'New conversation'),
        created_at: given.created_at ?? at,
        updated_at: at,
        messages: [],
      };
      record.messages = (Array.isArray(given.messages) ? given.messages : []).map((message) => ({
        ...message,
        id: randomUUID(),
        conversation_id: record.id,
        role: String(message.role ?? 'user'),
        content: String(message.content ?? ''),
        // A chat draft seeded without its scope belongs to the conversation it is seeded in.
        ...(Array.isArray(message.generated_documents)
          ? {
              generated_documents: message.generated_documents.map((d) =>
                d && d.scopeType === 'chat' && d.scopeId === undefined ? { ...d, scopeId: record.id } : d,
              ),
            }
          : {}),
      }));
      conversations.set(record.id, { record, userId: user.id, seq: 0, events: [], turns: new Map(), subscribers: new Set() });
      state.putChatConversation(user.id, record);
      // Drafts an earlier turn of the conversation staged, listed from the first listing on.
      for (const draft of Array.isArray(given.email_drafts) ? given.email_drafts : []) {
        stageEmailDraft(record.id, { tool: draft.tool ?? 'composeGmail' }, { draft });
      }
      made.push(record);
    }
    return made;
  }

  /** An e-mail tool's activity stages a draft; "draftFromListing" hides it from the listings before the Nth. */
  function stageEmailDraft(conversationId, activity, step) {
    const provider = EMAIL_TOOLS[activity?.tool];
    if (!provider) return;
    const given = step.draft ?? {};
    const entry = emailDrafts.get(conversationId) ?? { listings: 0, drafts: [] };
    const body = String(given.bodyMarkdown ?? 'Hello,\n\nThe **numbers** are in.');
    entry.drafts.push({
      id: given.id ?? randomUUID(),
      status: 'staged',
      provider,
      to: given.to ?? ['grace@example.test'],
      cc: given.cc ?? [],
      bcc: given.bcc ?? [],
      subject: String(given.subject ?? 'Draft from Murtavine'),
      bodyMarkdown: body,
      renderedPreviewHtml: renderEmailHtml(body),
      fromListing: Number.isInteger(step.draftFromListing) ? step.draftFromListing : 1,
    });
    emailDrafts.set(conversationId, entry);
  }

  /** The drafts a listing shows; every call counts as one listing. */
  function listEmailDrafts(conversationId) {
    const entry = emailDrafts.get(conversationId) ?? { listings: 0, drafts: [] };
    entry.listings += 1;
    emailDrafts.set(conversationId, entry);
    return entry.drafts.filter((d) => d.fromListing <= entry.listings).map(({ fromListing: _, ...draft }) => draft);
  }

  function emailDraft(conversationId, draftId) {
    return emailDrafts.get(conversationId)?.drafts.find((d) => d.id === draftId) ?? null;
  }

  /** Test controls below /__control/chat/. Answers the JSON body, or undefined for an unknown name. */
  function handleControl(method, name, body) {
    switch (`${method} ${name}`) {
      case 'POST turns':
        for (const script of Array.isArray(body.scripts) ? body.scripts : [body.script ?? DEFAULT_SCRIPT]) {
          scripts.push(Array.isArray(script) ? script : DEFAULT_SCRIPT);
        }
        return { queued: scripts.length };
      case 'POST drop': {
        const open = clients.filter((c) => c.open);
        open.forEach((c) => dropClient(c, body.code !== undefined ? body : null));
        return { dropped: open.length };
      }
      case 'POST refuse':
        refuseUpgrades = Number.isInteger(body.count) ? body.count : 1;
        return { refuse: refuseUpgrades };
      case 'POST session':
        session = { ...session, ...body };
        return session;
      case 'POST push': {
        const targets = clients.filter((c) => c.open && c.user);
        targets.forEach((c) => send(c, body.frame));
        return { sent: targets.length };
      }
      case 'POST recovery':
        if (Array.isArray(body.status)) recovery.status.push(...body.status);
        if (Array.isArray(body.recover)) recovery.recover.push(...body.recover);
        return { status: recovery.status.length, recover: recovery.recover.length };
      case 'GET frames':
        return clients.map((c) => ({
          socket: c.id,
          origin: c.origin,
          url: c.url,
          open: c.open,
          frames: c.frames,
          closeCode: c.closeCode,
          closeReason: c.closeReason,
        }));
      case 'POST conversations':
        return { conversations: seedConversations(body) };
      case 'POST projects': {
        const state = getState();
        const user = state.findUserByEmail(body.email ?? 'ada@example.test');
        if (!user) return { projects: [] };
        const names = Array.isArray(body.names) ? body.names : [];
        return { projects: names.map((name) => state.addChatProject(user.id, name)) };
      }
      case 'GET sockets':
        return { open: clients.filter((c) => c.open).length };
      default:
        return undefined;
    }
  }

  return {
    handleUpgrade,
    handleControl,
    recoveryAnswer,
    listEmailDrafts,
    emailDraft,
    reset,
    close() {
      for (const client of clients) if (client.open) client.ws.terminate();
      wss.close();
    },
  };
}
