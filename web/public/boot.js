// Runs before the application's script, which takes a while to arrive and start. The page carries
// the connect screen as plain markup, drawn at once; this keeps it usable until the application
// takes it over (app/firstScreen.tsx), marks its first paint for start-up measurements, and then
// starts the application.
(function () {
  'use strict';
  var BASE_URL_KEY = 'murtavine.baseUrl.v1';
  var THEME_KEY = 'murtavine.theme';
  var PAINTED_MARK = 'connect-screen-painted';
  var APPLICATION_START_FALLBACK_MS = 250;
  var root = document.documentElement;

  function stored(key) {
    try {
      return window.localStorage.getItem(key);
    } catch {
      return null;
    }
  }

  // The build hands the application's entry module here instead of to a script tag: started
  // once the carried screen is on screen, its parsing and first run do not hold back that paint.
  var started = false;
  function startApplication() {
    if (started) return;
    started = true;
    var entry = document.querySelector('meta[name="application-entry"]');
    if (!entry) return;
    var modules = document.querySelectorAll('meta[name="application-module"]');
    for (var i = 0; i < modules.length; i += 1) {
      var preload = document.createElement('link');
      preload.rel = 'modulepreload';
      preload.crossOrigin = '';
      preload.href = modules[i].getAttribute('content');
      document.head.appendChild(preload);
    }
    var script = document.createElement('script');
    script.type = 'module';
    script.crossOrigin = '';
    script.src = entry.getAttribute('content');
    document.head.appendChild(script);
  }

  if (stored(THEME_KEY) === 'dark') root.setAttribute('data-theme', 'dark');
  // With a stored address the application opens on its session check, not on this screen: hide
  // it, so that it never shows for a moment before the right one.
  if (stored(BASE_URL_KEY)) {
    root.setAttribute('data-carried-screen', 'hidden');
    var style = document.createElement('style');
    style.textContent = "html[data-carried-screen='hidden'] #root > * { display: none; }";
    document.head.appendChild(style);
    whenParsed(startApplication);
    return;
  }

  var carried = null;

  // A submit before the application is there would load the page again: it waits on the form
  // for the application to repeat it.
  document.addEventListener(
    'submit',
    function (event) {
      if (carried === null || !carried.contains(event.target)) return;
      event.preventDefault();
      event.target.setAttribute('data-submit-waiting', '');
    },
    true,
  );

  function markPaint() {
    if (performance.getEntriesByName(PAINTED_MARK).length === 0) performance.mark(PAINTED_MARK);
  }

  function parsed() {
    var container = document.getElementById('root');
    carried = container && container.firstElementChild;
    if (!carried) return startApplication();
    var field = carried.querySelector('input');
    if (field && document.activeElement === document.body) field.focus();
    // A frame callback runs as its frame is made; the next one waits, in WebKit, until that
    // frame is on screen, so the mark goes in a timeout queued from the second one. A page that
    // is not shown gets no frames: the application then starts after a moment all the same.
    var fallback = setTimeout(startApplication, APPLICATION_START_FALLBACK_MS);
    if (typeof window.requestAnimationFrame !== 'function') return;
    window.requestAnimationFrame(function () {
      window.requestAnimationFrame(function () {
        setTimeout(function () {
          markPaint();
          clearTimeout(fallback);
          startApplication();
        }, 0);
      });
    });
  }

  function whenParsed(then) {
    if (document.readyState !== 'loading') return then();
    document.addEventListener('readystatechange', function once() {
      document.removeEventListener('readystatechange', once);
      then();
    });
  }

  whenParsed(parsed);
})();
