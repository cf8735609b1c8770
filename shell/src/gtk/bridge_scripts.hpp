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

inline constexpr const char* kIsolatedScript = R"JS((() => {
  const post = (msg) => window.webkit.messageHandlers.murtavine.postMessage(msg);
  document.addEventListener('__murtavine_ipc_call', (e) => {
    let call;
    try { call = JSON.parse(String(e.detail)); } catch (_) { return; }
    const answer = (envelope) => document.dispatchEvent(new CustomEvent('__murtavine_ipc_reply',
      { detail: JSON.stringify({ id: call.id, envelope }) }));
    post(JSON.stringify({ command: String(call.command), args: call.args === undefined ? {} : call.args }))
      .then((text) => answer(JSON.parse(text)),
            (err) => answer({ ok: false, error: String(err && err.message ? err.message : err) }));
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
    pending.set(id, resolve);
    document.dispatchEvent(new CustomEvent('__murtavine_ipc_call',
      { detail: JSON.stringify({ id, command, args: args === undefined ? {} : args }) }));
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

}  // namespace murtavine::shell::gtk
