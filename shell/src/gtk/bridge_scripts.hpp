#pragma once
// Page-side halves of the IPC bridge.
//
// The message handler lives in a private script world, so page scripts cannot reach it; the
// isolated script below is injected only into the top frame of our own origin and relays calls
// that the page's shim raises as DOM events (strings only cross worlds). Frames of other
// origins get neither script, and the native handler re-checks the view's origin.

namespace murtavine::shell::gtk {

inline constexpr const char* kBridgeWorld = "murtavine-bridge";
inline constexpr const char* kBridgeHandler = "murtavine";

// Every call is answered, also one whose text this world cannot read or write back (nesting
// beyond the engine's own limits): the call text goes on to the native side as it came, and a
// call that does not parse is answered by the id at its start.
inline constexpr const char* kIsolatedScript = R"JS((() => {
  const post = (msg) => window.webkit.messageHandlers.murtavine.postMessage(msg);
  const leadingId = /^\s*\{\s*"id"\s*:\s*("(?:[^"\\]|\\.)*"|-?\d+)/;
  const errorText = (err) => String(err && err.message ? err.message : err);
  const answer = (id, envelope) => {
    let detail;
    try {
      detail = JSON.stringify({ id, envelope });
    } catch (err) {
      detail = JSON.stringify({ id, envelope: { ok: false, error: 'invalid IPC answer: ' + errorText(err) } });
    }
    document.dispatchEvent(new CustomEvent('__murtavine_ipc_reply', { detail }));
  };
  document.addEventListener('__murtavine_ipc_call', (e) => {
    const text = String(e.detail);
    let call;
    try {
      call = JSON.parse(text);
    } catch (err) {
      const m = leadingId.exec(text);
      if (m) answer(JSON.parse(m[1]), { ok: false, error: 'invalid IPC message: ' + errorText(err) });
      return;
    }
    if (call === null || typeof call !== 'object') return;
    post(text).then((reply) => {
      let envelope;
      try { envelope = JSON.parse(reply); } catch (err) {
        envelope = { ok: false, error: 'invalid IPC answer: ' + errorText(err) };
      }
      answer(call.id, envelope);
    }, (err) => answer(call.id, { ok: false, error: errorText(err) }));
  });
  globalThis.__murtavineDeliver = (text) =>
    document.dispatchEvent(new CustomEvent('__murtavine_ipc_event', { detail: text }));
})();)JS";

inline constexpr const char* kPageScript = R"JS((() => {
  if (window.__MURTAVINE_IPC__) return;
  const pending = new Map();
  const listeners = new Map();
  let seq = 0;
  document.addEventListener('__murtavine_ipc_reply', (e) => {
    let m;
    try { m = JSON.parse(String(e.detail)); } catch (_) { return; }
    const done = pending.get(m.id);
    if (!done) return;
    pending.delete(m.id);
    done(m.envelope);
  });
  document.addEventListener('__murtavine_ipc_event', (e) => {
    let m;
    try { m = JSON.parse(String(e.detail)); } catch (_) { return; }
    for (const handler of Array.from(listeners.get(m.event) || [])) {
      try { handler({ event: m.event, payload: m.payload }); } catch (err) { console.error(err); }
    }
  });
  const invoke = (command, args) => new Promise((resolve) => {
    const id = ++seq;
    let detail;
    try {
      detail = JSON.stringify({ id, command: String(command), args: args === undefined ? {} : args });
    } catch (err) {
      resolve({ ok: false, error: 'invalid IPC message: ' + String(err && err.message ? err.message : err) });
      return;
    }
    pending.set(id, resolve);
    document.dispatchEvent(new CustomEvent('__murtavine_ipc_call', { detail }));
  });
  const listen = (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const set = listeners.get(event);
    const entry = (e) => handler(e);
    set.add(entry);
    return Promise.resolve(() => { set.delete(entry); });
  };
  Object.defineProperty(window, '__MURTAVINE_IPC__', {
    value: Object.freeze({ invoke, listen }), writable: false, configurable: false, enumerable: false,
  });
})();)JS";

// A print window gets no bridge, but the page's own scripts (a slide deck's ready script) test
// for one to decide whether they print themselves: this stand-in makes them leave the print to
// the window, and refuses every call, so a print page reaches no command.
inline constexpr const char* kStandInBridgeScript = R"JS((() => {
  if (window.__MURTAVINE_IPC__) return;
  const refuse = (command) => Promise.resolve({ ok: false, error: String(command) + ' not allowed' });
  const listen = () => Promise.resolve(() => undefined);
  Object.defineProperty(window, '__MURTAVINE_IPC__', {
    value: Object.freeze({ invoke: refuse, listen }), writable: false, configurable: false, enumerable: false,
  });
})();)JS";

}  // namespace murtavine::shell::gtk
