// The scripts a live page runs inside its sandboxed frame: a storage stand-in
// for the opaque origin, and the capture of the editable region's changes.

/**
 * A sandboxed frame without same-origin access throws on localStorage; pages
 * that keep state there get two in-memory stores for the page's life instead.
 */
export const frameStorageShim = `(function () {
  try {
    window.localStorage.getItem('__mv_storage_probe__');
    return;
  } catch (probeError) {}
  function makeStorage() {
    var data = new Map();
    return {
      getItem: function (key) { key = String(key); return data.has(key) ? data.get(key) : null; },
      setItem: function (key, value) { data.set(String(key), String(value)); },
      removeItem: function (key) { data.delete(String(key)); },
      clear: function () { data.clear(); },
      key: function (index) { var keys = Array.from(data.keys()); return index >= 0 && index < keys.length ? keys[index] : null; },
      get length() { return data.size; }
    };
  }
  try { Object.defineProperty(window, 'localStorage', { value: makeStorage(), configurable: true }); } catch (e) {}
  try { Object.defineProperty(window, 'sessionStorage', { value: makeStorage(), configurable: true }); } catch (e) {}
})();`;

/**
 * Reports the region as "mv:dirty" on every change and as "mv:commit" once the
 * change has settled: 750 ms after typing, 300 ms after other changes, 80 ms
 * after a press or drag that changed it, at once when a field is left. Nothing
 * commits while a press is down, and the same HTML is never committed twice in
 * a row. A field left, or typing still waiting, when a press begins commits
 * after the release, so no typed change waits for the next edit.
 */
export const liveHtmlCaptureScript = `(function () {
  var DEBOUNCE_MS = 750;
  var STRUCTURAL_MS = 300;
  var RELEASE_MS = 80;
  function post(message) {
    try { window.parent.postMessage(message, '*'); } catch (e) {}
  }
  function init() {
    var syncRoot = document.querySelector('[data-sync-root]');
    if (!syncRoot) {
      console.debug('[mv-live] no [data-sync-root] in document — not capturable');
      post({ type: 'mv:not-capturable' });
      return;
    }
    var lastCommitted = null;
    var debounceTimer = null;
    var interacting = false;
    var mutatedDuringInteraction = false;
    function serialize() { return syncRoot.outerHTML; }
    function emitDirty() { post({ type: 'mv:dirty', html: serialize() }); }
    function maybeCommit() {
      var html = serialize();
      if (html === lastCommitted) return;
      lastCommitted = html;
      console.debug('[mv-live] commit (' + html.length + ' chars)');
      post({ type: 'mv:commit', html: html });
    }
    function cancelTimer() {
      if (debounceTimer === null) return false;
      clearTimeout(debounceTimer);
      debounceTimer = null;
      return true;
    }
    function schedule(ms) {
      cancelTimer();
      debounceTimer = setTimeout(function () { debounceTimer = null; maybeCommit(); }, ms);
    }
    function isEditable(element) {
      return !!element && (element.tagName === 'INPUT' || element.tagName === 'TEXTAREA' || element.isContentEditable === true);
    }
    function hasActiveEditableInRoot() {
      var active = document.activeElement;
      return isEditable(active) && syncRoot.contains(active);
    }
    // One click is several presses (pointerdown, then mousedown): what the first
    // found pending stays marked for the whole interaction.
    function beginInteraction() {
      var pending = cancelTimer();
      if (!interacting) mutatedDuringInteraction = false;
      interacting = true;
      if (pending) mutatedDuringInteraction = true;
    }
    function endInteraction() {
      if (!interacting) return;
      interacting = false;
      if (mutatedDuringInteraction) schedule(RELEASE_MS);
    }
    ['dragstart', 'pointerdown', 'mousedown'].forEach(function (name) {
      document.addEventListener(name, beginInteraction, true);
    });
    ['dragend', 'drop', 'pointerup', 'mouseup', 'pointercancel'].forEach(function (name) {
      document.addEventListener(name, endInteraction, true);
    });
    new MutationObserver(function (records) {
      var relevant = records.some(function (r) { return r.type === 'childList' || r.type === 'attributes'; });
      if (!relevant) return;
      emitDirty();
      if (interacting) { mutatedDuringInteraction = true; return; }
      schedule(hasActiveEditableInRoot() ? DEBOUNCE_MS : STRUCTURAL_MS);
    }).observe(syncRoot, { childList: true, attributes: true, subtree: true });
    syncRoot.addEventListener('input', function () {
      emitDirty();
      if (interacting) { mutatedDuringInteraction = true; return; }
      schedule(DEBOUNCE_MS);
    }, true);
    syncRoot.addEventListener('blur', function (event) {
      if (!isEditable(event.target)) return;
      cancelTimer();
      if (interacting) { mutatedDuringInteraction = true; return; }
      maybeCommit();
    }, true);
    console.debug('[mv-live] capture armed on [data-sync-root]');
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();`;

const HEAD_TAG = /<head\b[^>]*>/i;
const HTML_TAG = /<html\b[^>]*>/i;

/** The frame's source document: the two scripts after the head tag, else the html tag, else in front. */
export function injectLiveHtmlScripts(content: string): string {
  const scripts = `<script>${frameStorageShim}</script><script>${liveHtmlCaptureScript}</script>`;
  const tag = HEAD_TAG.exec(content) ?? HTML_TAG.exec(content);
  if (!tag) return scripts + content;
  const at = tag.index + tag[0].length;
  return content.slice(0, at) + scripts + content.slice(at);
}

/** Exactly these: without allow-same-origin the page reaches neither the bridge nor the window's storage. */
export const LIVE_HTML_SANDBOX = 'allow-forms allow-popups allow-popups-to-escape-sandbox allow-scripts';

export type FrameMessage =
  { type: 'mv:not-capturable' } | { type: 'mv:dirty'; html: string } | { type: 'mv:commit'; html: string };

/** A message of the frame's own window, or null for anything else. */
export function readFrameMessage(
  event: MessageEvent,
  frameWindow: Window | null | undefined,
): FrameMessage | null {
  if (!frameWindow || event.source !== frameWindow) return null;
  const data: unknown = event.data;
  if (data === null || typeof data !== 'object') return null;
  const { type, html } = data as Record<string, unknown>;
  if (type === 'mv:not-capturable') return { type };
  if ((type === 'mv:dirty' || type === 'mv:commit') && typeof html === 'string') return { type, html };
  return null;
}
