// Runs before the application's script, which takes a while to arrive and start. The page carries
// the connect screen as plain markup, drawn at once; this keeps it usable until the application
// takes it over (app/firstScreen.tsx), and marks its first paint for start-up measurements.
(function () {
  'use strict';
  var BASE_URL_KEY = 'murtavine.baseUrl.v1';
  var THEME_KEY = 'murtavine.theme';
  var PAINTED_MARK = 'connect-screen-painted';
  var root = document.documentElement;

  function stored(key) {
    try {
      return window.localStorage.getItem(key);
    } catch {
      return null;
    }
  }

  if (stored(THEME_KEY) === 'dark') root.setAttribute('data-theme', 'dark');
  // With a stored address the application opens on its session check, not on this screen: hide
  // it, so that it never shows for a moment before the right one.
  if (stored(BASE_URL_KEY)) {
    root.setAttribute('data-carried-screen', 'hidden');
    var style = document.createElement('style');
    style.textContent = "html[data-carried-screen='hidden'] #root > * { display: none; }";
    document.head.appendChild(style);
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
    if (!carried) return;
    var field = carried.querySelector('input');
    if (field && document.activeElement === document.body) field.focus();
    // A frame callback runs as its frame is made; the next one waits, in WebKit, until that
    // frame is on screen, so the mark goes in a timeout queued from the second one.
    if (typeof window.requestAnimationFrame !== 'function') return;
    window.requestAnimationFrame(function () {
      window.requestAnimationFrame(function () {
        setTimeout(markPaint, 0);
      });
    });
  }

  // The application's script runs after the page is parsed, so the screen is here first.
  if (document.readyState === 'loading') {
    document.addEventListener('readystatechange', function once() {
      document.removeEventListener('readystatechange', once);
      parsed();
    });
  } else {
    parsed();
  }
})();
