// Printing a document: the page to print is wrapped into a print page of our
// own, which the desktop program prints from a window of its own and a
// browser prints from a popup whose document runs in an opaque origin.
import { isDesktopRuntime, visibleName } from '../../platform';
import { printDocument } from '../commands';
import { startsAsHtmlPage } from '../fileBrowser/documentKinds';

export const PRINT_PAGE_CLASS = 'murtavine-print-page';
export const PRINT_POPUP_FEATURES = 'popup,width=900,height=700';
/** Scripts may run (a document's own page needs them) and print() needs modals; same-origin stays off. */
export const PRINT_FRAME_SANDBOX = 'allow-scripts allow-modals';

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

/** The print window's title: shown only, so a name's controls are drawn as escapes. */
export function printTitle(title: string | null | undefined): string {
  const trimmed = (title ?? '').trim();
  return trimmed === '' ? 'Document' : visibleName(trimmed);
}

const P = `.${PRINT_PAGE_CLASS}`;
const GRID = '1px solid #c4ccc0';

export const PRINT_STYLESHEET = `
@page { margin: 18mm; }
html, body { width: auto; min-height: 100%; margin: 0; overflow: visible !important; background: #ffffff !important; color: #202720 !important; }
body { font-family: -apple-system, BlinkMacSystemFont, "Helvetica Neue", sans-serif; font-size: 11.5pt; line-height: 1.58; }
${P} hr { border: 0; border-top: 1px solid #d9ded6; margin: 16pt 0; height: 0; break-after: avoid; }
${P} h2 { margin-top: 14pt; break-before: auto; }
${P}, ${P} * { box-sizing: border-box; max-height: none !important; overflow: visible !important; text-overflow: clip !important; transform: none !important; }
${P} { display: block; width: 100%; max-width: none; margin: 0; padding: 0; background: #ffffff !important; color: #202720 !important; }
${P} .message-content { display: block; width: 100%; margin: 0; gap: 0; color: #202720 !important; font: inherit; line-height: inherit; }
${P} img, ${P} svg, ${P} video, ${P} canvas { max-width: 100%; height: auto; }
${P} h1, ${P} h2, ${P} h3, ${P} h4, ${P} h5, ${P} h6 { margin: 0 0 5pt; break-after: avoid; font-weight: 700; line-height: 1.25; }
${P} h1 { font-size: 16pt; }
${P} h2 { font-size: 14pt; }
${P} h3 { font-size: 12.5pt; }
${P} p { display: block; margin: 0 0 7pt; orphans: 3; widows: 3; }
${P} ul, ${P} ol { display: block; margin: 0 0 7pt 18pt; padding: 0; break-inside: auto; }
${P} li { display: list-item; margin: 0 0 3pt; padding-left: 2pt; break-inside: auto; orphans: 3; widows: 3; }
${P} blockquote { margin: 0 0 9pt; border-left: 3pt solid #aeb8aa; padding: 1pt 0 1pt 10pt; color: #4f5a50; font-style: italic; }
${P} blockquote p { margin-bottom: 4pt; }
${P} code { border-radius: 3px; padding: 0 2pt; background: #f1f3ef; font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; font-size: 0.92em; white-space: pre-wrap; overflow-wrap: anywhere; word-break: break-word; }
${P} pre { margin: 0 0 8pt; border: 1px solid #d9ded6; border-radius: 5px; padding: 8pt; background: #f7f8f5; white-space: pre-wrap; overflow-wrap: anywhere; word-break: break-word; }
${P} pre code { display: block; padding: 0; background: transparent; }
${P} a { color: inherit; text-decoration: underline; }
${P} .message-table-wrap { width: 100% !important; max-width: 100% !important; margin: 0 0 12pt !important; overflow: visible !important; }
${P} table { width: calc(100% - 3mm) !important; max-width: calc(100% - 3mm) !important; min-width: 0 !important; margin: 0 0 12pt; table-layout: auto !important; border-collapse: separate !important; border-spacing: 0 !important; border: 0 !important; border-top: ${GRID} !important; border-left: ${GRID} !important; background: #ffffff; }
${P} .message-table-wrap table { margin: 0 !important; }
${P} colgroup, ${P} col { width: auto !important; }
${P} th, ${P} td { border: 0 !important; border-right: ${GRID} !important; border-bottom: ${GRID} !important; padding: 6pt 7pt; text-align: left; vertical-align: top; overflow-wrap: anywhere; word-break: normal; white-space: normal !important; }
${P} th { background: #f5f6f3; color: #222922; font-weight: 700; }
${P} thead { display: table-header-group; }
${P} tr { break-inside: avoid; }
${P} .mermaid-diagram-expand, ${P} .mermaid-viewer { display: none !important; }
${P} pre, ${P} blockquote { break-inside: avoid; }
`;

function cssTextOf(sheet: CSSStyleSheet | null): string | null {
  if (!sheet) return null;
  try {
    return Array.from(sheet.cssRules, (rule) => rule.cssText).join('\n');
  } catch {
    return null;
  }
}

/**
 * The application's styles for a print page. The desktop prints from a file
 * URL, where a copied `<link href="/assets/…">` would point nowhere, so a
 * stylesheet link goes in as the text of its rules; one whose rules cannot be
 * read keeps its link with the address made absolute.
 */
export function appStyleTags(doc: Document = document): string {
  const tags: string[] = [];
  for (const element of Array.from(doc.head.querySelectorAll('style, link'))) {
    if (element instanceof HTMLStyleElement) {
      tags.push(element.outerHTML);
    } else if (
      element instanceof HTMLLinkElement &&
      element.rel.toLowerCase().split(/\s+/).includes('stylesheet')
    ) {
      const text = cssTextOf(element.sheet);
      if (text !== null) {
        tags.push(`<style>${text.replace(/<\/style/gi, '<\\/style')}</style>`);
      } else {
        const copy = element.cloneNode() as HTMLLinkElement;
        copy.setAttribute('href', element.href);
        tags.push(copy.outerHTML);
      }
    }
  }
  return tags.join('\n');
}

export function buildPrintDocument(body: string, title: string, withAppStyles: boolean): string {
  const head = [
    '<!doctype html>',
    '<html>',
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${escapeHtml(printTitle(title))}</title>`,
  ];
  if (withAppStyles) head.push(appStyleTags());
  return [
    ...head,
    '</head>',
    '<body>',
    `<main class="${PRINT_PAGE_CLASS}">${body}</main>`,
    `<style>${PRINT_STYLESHEET}</style>`,
    '</body>',
    '</html>',
  ].join('\n');
}

const TABLE_PARTS = 'colgroup, col, thead, tbody, tr, th, td';
const TABLE_SIZING = ['width', 'min-width', 'max-width', 'table-layout', 'white-space'];
const WRAPPER_SIZING = ['width', 'min-width', 'max-width', 'overflow', 'overflow-x'];
const MAX_WRAPPERS = 4;

function dropStyles(element: Element, properties: readonly string[]) {
  const style = (element as HTMLElement).style;
  if (!style) return;
  for (const property of properties) style.removeProperty(property);
}

/** Lets tables take the page width: their own sizing and that of close wrappers goes. */
export function stripTableSizing(root: Element): void {
  for (const table of Array.from(root.querySelectorAll('table'))) {
    for (const element of [table, ...Array.from(table.querySelectorAll(TABLE_PARTS))]) {
      dropStyles(element, TABLE_SIZING);
      element.removeAttribute('width');
      element.removeAttribute('height');
    }
    let ancestor = table.parentElement;
    for (let i = 0; i < MAX_WRAPPERS && ancestor !== null && ancestor !== root; i += 1) {
      dropStyles(ancestor, WRAPPER_SIZING);
      ancestor.removeAttribute('width');
      ancestor = ancestor.parentElement;
    }
  }
}

/** A whole HTML page becomes its stylesheets and body; any other text stays as it is. */
export function extractPrintableHtml(html: string): string {
  if (!startsAsHtmlPage(html)) return html;
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  stripTableSizing(parsed.body);
  const styles = Array.from(parsed.head.querySelectorAll('style, link'))
    .filter(
      (element) =>
        element.tagName === 'STYLE' ||
        (element.getAttribute('rel') ?? '').toLowerCase().split(/\s+/).includes('stylesheet'),
    )
    .map((element) => element.outerHTML);
  return `${styles.join('\n')}\n${parsed.body.innerHTML}`;
}

const PRINT_ON_LOAD =
  '<script>window.addEventListener("load",function(){window.focus();window.print();});</script>';

function printInPopup(page: string, title: string, printsItself = false) {
  const popup = window.open('', '', PRINT_POPUP_FEATURES);
  if (!popup) {
    window.print();
    return;
  }
  const popupDocument = popup.document;
  popupDocument.open();
  popupDocument.write(
    `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(printTitle(title))}</title>` +
      '<style>html,body{margin:0;height:100%;}iframe{display:block;width:100%;height:100%;border:0;}</style>' +
      '</head><body></body></html>',
  );
  popupDocument.close();
  const frame = popupDocument.createElement('iframe');
  frame.setAttribute('sandbox', PRINT_FRAME_SANDBOX);
  frame.setAttribute('title', printTitle(title));
  frame.srcdoc = printsItself
    ? page
    : page.includes('</body>')
      ? page.replace(/<\/body>(?![\s\S]*<\/body>)/i, `${PRINT_ON_LOAD}</body>`)
      : page + PRINT_ON_LOAD;
  popupDocument.body.appendChild(frame);
  // The printed page may not reach back into the application's window.
  popup.opener = null;
  popup.focus();
}

/** On the desktop the program prints; in a browser a popup does. */
export async function sendToPrinter(page: string, title: string): Promise<void> {
  if (isDesktopRuntime()) {
    await printDocument({ html: page, title: printTitle(title) });
    return;
  }
  printInPopup(page, title);
}

export interface PaperSize {
  paperWidthPx: number;
  paperHeightPx: number;
}

/**
 * A page that says itself when it is ready: the desktop prints once it sets a
 * non-empty title, and in a browser its own script calls print().
 */
export async function sendSelfPrintingPage(
  page: string,
  requestTitle: string,
  pageTitle: string,
  paper: PaperSize,
): Promise<void> {
  if (isDesktopRuntime()) {
    await printDocument({ html: page, title: requestTitle, selfPrint: true, ...paper });
    return;
  }
  printInPopup(page, pageTitle, true);
}

export function printHtmlDocument(html: string, title: string): Promise<void> {
  return sendToPrinter(buildPrintDocument(extractPrintableHtml(html), title, true), title);
}

export async function printElement(element: Element | null | undefined, title: string): Promise<void> {
  if (!element) return;
  await sendToPrinter(buildPrintDocument(element.outerHTML, title, false), title);
}
