// Sandboxed deck frames have an opaque origin, where reading localStorage
// throws; a deck's own scripts get in-memory stores instead.
export const frameStorageShim = `(function () {
  try {
    window.localStorage.getItem('__mv_storage_probe__');
    return;
  } catch (_) {}
  function makeStorage() {
    var items = new Map();
    return {
      getItem: function (key) { key = String(key); return items.has(key) ? items.get(key) : null; },
      setItem: function (key, value) { items.set(String(key), String(value)); },
      removeItem: function (key) { items.delete(String(key)); },
      clear: function () { items.clear(); },
      key: function (index) { var keys = Array.from(items.keys()); return index >= 0 && index < keys.length ? keys[index] : null; },
      get length() { return items.size; }
    };
  }
  try {
    Object.defineProperty(window, 'localStorage', { value: makeStorage(), configurable: true });
    Object.defineProperty(window, 'sessionStorage', { value: makeStorage(), configurable: true });
  } catch (_) {}
})();`;
