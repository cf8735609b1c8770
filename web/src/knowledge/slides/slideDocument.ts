// The page a deck frame shows: reveal.js with its Markdown plugin over the
// slides' Markdown, themed from the front matter, and a small control script
// that talks to the application through "mv:" window messages.
import { deckClassName, deckTokenStyle, parseDeckFrontMatter } from './frontMatter';
import { inlineScript, revealAssets } from './revealAssets';
import { frameStorageShim } from '../liveHtml/frameScripts';

export interface SlideState {
  indexh: number;
  indexv: number;
}

/** The Markdown sits in a textarea; a "</textarea" in it must not close that early. */
export function escapeSlidesMarkdown(markdown: string): string {
  return markdown.replace(/<\/textarea/gi, '<\\/textarea');
}

/** The deck element and its Markdown, shared by the frame and the print page. */
export function deckBody(content: string, slidesMarkdown: string): string {
  const className = deckClassName(parseDeckFrontMatter(content));
  return (
    `<div class="${className}"><div class="slides"><section data-markdown>` +
    `<textarea data-template>\n${escapeSlidesMarkdown(slidesMarkdown)}\n</textarea>` +
    '</section></div></div>'
  );
}

// Slides are 16:9, the shape of the preview box and of most screens that present them.
export const SLIDE_WIDTH = 960;
export const SLIDE_HEIGHT = 540;

function controlScript(slideState: SlideState | null, presentation: boolean): string {
  const start =
    slideState === null
      ? 'null'
      : JSON.stringify({ indexh: Math.trunc(slideState.indexh), indexv: Math.trunc(slideState.indexv) });
  return `(function () {
  var SLIDE_WIDTH = ${SLIDE_WIDTH};
  var SLIDE_HEIGHT = ${SLIDE_HEIGHT};
  var presentation = ${presentation ? 'true' : 'false'};
  var start = ${start};
  var deck = window.Reveal;
  function index(value) { return typeof value === 'number' && isFinite(value) ? value : 0; }
  window.addEventListener('message', function (event) {
    if (event.source !== window.parent) return;
    var data = event.data;
    if (!data || typeof data !== 'object' || data.type !== 'mv:slide-state-request') return;
    var indices = null;
    try { indices = deck.getIndices(); } catch (_) {}
    window.parent.postMessage({ type: 'mv:slide-state', indexh: index(indices && indices.h), indexv: index(indices && indices.v) }, '*');
  });
  if (presentation) {
    window.addEventListener('keydown', function (event) {
      if (event.key !== 'Escape' && event.keyCode !== 27) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      window.parent.postMessage({ type: 'mv:exit-present' }, '*');
    }, true);
  }
  if (start) deck.on('ready', function () { deck.slide(start.indexh, start.indexv); });
  deck.initialize({
    width: SLIDE_WIDTH,
    height: SLIDE_HEIGHT,
    controls: true,
    center: false,
    hash: false,
    history: false,
    embedded: false,
    plugins: [window.RevealMarkdown]
  });
})();`;
}

export function buildSlideDocument(
  content: string,
  slidesMarkdown: string,
  slideState: SlideState | null,
  presentation: boolean,
): string {
  return [
    '<!doctype html>',
    '<html>',
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    inlineScript(frameStorageShim),
    revealAssets.revealCss,
    revealAssets.deckThemeCss,
    deckTokenStyle(parseDeckFrontMatter(content)),
    '</head>',
    '<body>',
    deckBody(content, slidesMarkdown),
    revealAssets.revealJs,
    revealAssets.markdownPluginJs,
    inlineScript(controlScript(slideState, presentation)),
    '</body>',
    '</html>',
  ].join('\n');
}
