// A deck's print page: reveal.js's print view lays each slide out as its own
// page block, and the page's ready script says when that is done by setting
// the title (the desktop prints then) or, in a browser, prints itself.
import { visibleName } from '../../platform';
import { sendSelfPrintingPage } from '../printing/printing';
import { deckTokenStyle, parseDeckFrontMatter } from './frontMatter';
import { inlineScript, revealAssets } from './revealAssets';
import { deckBody } from './slideDocument';

export const SLIDE_PAPER = { paperWidthPx: 998, paperHeightPx: 728 } as const;
export const DEFAULT_SLIDES_TITLE = 'Slides';
/** Checks of the ".pdf-page" poll; the last one gives up waiting, about 6 s after the first. */
export const READY_POLL_MS = 50;
export const READY_POLL_LIMIT = 122;

const LANDSCAPE_PAGE = '@page { size: landscape; margin: 0; }';

const LAYOUT_FLEX = ['mv-center', 'mv-cover', 'mv-section', 'mv-stat', 'mv-quote', 'mv-agenda'];
const LAYOUT_GRID = ['mv-two-cols', 'mv-image-left', 'mv-image-right'];
const R = 'html.print-pdf';
const sections = (classes: string[]) =>
  classes.map((name) => `${R} .reveal .slides section.${name}`).join(',\n');

/** reveal.js's print-pdf rules, then what keeps the theme's layouts in print. */
export const SLIDE_PRINT_STYLESHEET = `
${R} * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
${R} { width: 100%; height: 100%; overflow: visible; }
${R} body { margin: 0 auto !important; border: 0; padding: 0; float: none !important; overflow: visible; }
${R} .nestedarrow, ${R} .reveal .controls, ${R} .reveal .playback, ${R} .reveal .progress, ${R} .reveal.overview, ${R} .state-background { display: none !important; }
${R} .reveal pre code { overflow: hidden !important; }
${R} .reveal { width: auto !important; height: auto !important; overflow: hidden !important; }
${R} .reveal .slides { position: static; width: 100% !important; height: auto !important; zoom: 1 !important; pointer-events: initial; left: auto; top: auto; margin: 0 !important; padding: 0 !important; overflow: visible; display: block; perspective: none; perspective-origin: 50% 50%; }
${R} .reveal .slides .pdf-page { position: relative; overflow: hidden; z-index: 1; page-break-after: always; break-after: page; }
${R} .reveal .slides .pdf-page:last-of-type { page-break-after: avoid; break-after: auto; }
${R} .reveal .slides section { visibility: visible !important; display: block !important; position: absolute !important; margin: 0 !important; padding: 0 !important; box-sizing: border-box !important; min-height: 1px; opacity: 1 !important; transform-style: flat !important; transform: none !important; }
${R} .reveal section.stack { position: relative !important; margin: 0 !important; padding: 0 !important; page-break-after: avoid !important; height: auto !important; min-height: auto !important; }
${R} .reveal img { box-shadow: none; }
${R} .reveal .backgrounds { display: none; }
${R} .reveal .slide-background { display: block !important; position: absolute; top: 0; left: 0; width: 100%; height: 100%; z-index: auto !important; }
${R} .reveal.show-notes { max-width: none; max-height: none; }
${R} .reveal .speaker-notes-pdf { display: block; width: 100%; height: auto; max-height: none; top: auto; right: auto; bottom: auto; left: auto; z-index: 100; }
${R} .reveal .speaker-notes-pdf[data-layout="separate-page"] { position: relative; color: inherit; background-color: transparent; padding: 20px; page-break-after: always; border: 0; }
${R} .reveal .slide-number-pdf { display: block; position: absolute; font-size: 14px; visibility: visible; }
${R} .aria-status { display: none; }
${sections(LAYOUT_FLEX)} { display: flex !important; flex-direction: column !important; justify-content: center !important; height: 100% !important; }
${sections(LAYOUT_GRID)} { display: grid !important; height: 100% !important; }
${R} .reveal .slides section { padding: var(--mv-pad-v) var(--mv-pad-h) !important; }
`;

function readyScript(title: string): string {
  return `(function () {
  var deck = window.Reveal;
  var title = ${JSON.stringify(title).replace(/</g, '\\u003c')};
  var done = false;
  var checks = 0;
  var poll = null;
  function ready() {
    if (done) return;
    done = true;
    if (poll !== null) clearInterval(poll);
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        var style = document.createElement('style');
        style.textContent = ${JSON.stringify(LANDSCAPE_PAGE)};
        document.head.appendChild(style);
        document.title = title;
        if (!window.__MURTAVINE_IPC__) window.print();
      });
    });
  }
  deck.initialize({
    controls: false,
    center: false,
    hash: false,
    history: false,
    embedded: false,
    view: 'print',
    pdfSeparateFragments: false,
    plugins: [window.RevealMarkdown]
  }).then(function () {
    deck.on('pdf-ready', ready);
    poll = setInterval(function () {
      checks += 1;
      if (document.querySelector('.pdf-page') || checks >= ${READY_POLL_LIMIT}) ready();
    }, ${READY_POLL_MS});
  });
})();`;
}

/** The whole print page, self-contained: the desktop loads it from a file URL. */
export function buildSlidePrintDocument(content: string, slidesMarkdown: string, title: string): string {
  const trimmed = title.trim();
  const pageTitle = trimmed === '' ? DEFAULT_SLIDES_TITLE : trimmed;
  return [
    '<!doctype html>',
    '<html class="print-pdf">',
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    '<title></title>',
    revealAssets.revealCss,
    revealAssets.deckThemeCss,
    `<style>${SLIDE_PRINT_STYLESHEET}</style>`,
    deckTokenStyle(parseDeckFrontMatter(content)),
    `<style>@media print { body { background: var(--mv-bg); } } ${LANDSCAPE_PAGE}</style>`,
    '</head>',
    '<body>',
    deckBody(content, slidesMarkdown),
    revealAssets.revealJs,
    revealAssets.markdownPluginJs,
    inlineScript(readyScript(pageTitle)),
    '</body>',
    '</html>',
  ].join('\n');
}

export async function printSlideDocument(
  content: string,
  slidesMarkdown: string,
  title: string,
): Promise<void> {
  // Only shown (the print window's title), so a name's controls are drawn as escapes.
  const requestTitle = visibleName((title === '' ? DEFAULT_SLIDES_TITLE : title).trim());
  const page = buildSlidePrintDocument(content, slidesMarkdown, requestTitle);
  await sendSelfPrintingPage(page, requestTitle, requestTitle || DEFAULT_SLIDES_TITLE, SLIDE_PAPER);
}
