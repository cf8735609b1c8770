import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../test/fakeBridge';
import {
  buildPrintDocument,
  escapeHtml,
  extractPrintableHtml,
  printElement,
  printHtmlDocument,
  printTitle,
  PRINT_POPUP_FEATURES,
  sendToPrinter,
  stripTableSizing,
} from './printing';

describe('printTitle and escapeHtml', () => {
  it.each([
    ['  Plan  ', 'Plan'],
    ['   ', 'Document'],
    ['', 'Document'],
    ['\nBudget\u202E\u0007fdp ', 'Budget\\u202E\\u0007fdp'],
  ])('%j gives %j', (title, expected) => expect(printTitle(title)).toBe(expected));

  it('escapes the five characters', () => {
    expect(escapeHtml(`<a href="x">Tom & 'Jerry'</a>`)).toBe(
      '&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;',
    );
  });
});

describe('buildPrintDocument', () => {
  afterEach(() => {
    document.head.innerHTML = '';
  });

  it('wraps the body in the print page with an escaped title and the stylesheet last', () => {
    const page = buildPrintDocument('<p>Hi</p>', ' <b>Q&A</b> ', false);
    expect(page.startsWith('<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">')).toBe(true);
    expect(page).toContain('<meta name="viewport" content="width=device-width, initial-scale=1">');
    expect(page).toContain('<title>&lt;b&gt;Q&amp;A&lt;/b&gt;</title>');
    expect(page).toContain('<main class="murtavine-print-page"><p>Hi</p></main>\n<style>');
    expect(page.indexOf('@page { margin: 18mm; }')).toBeGreaterThan(page.indexOf('</main>'));
    expect(page.endsWith('</style>\n</body>\n</html>')).toBe(true);
  });

  it('copies the application styles only when asked, as text rather than links', () => {
    document.head.innerHTML = '<style id="app">.a{color:red}</style><link rel="icon" href="/favicon.ico">';
    const sheet = document.createElement('link');
    sheet.rel = 'stylesheet';
    sheet.href = '/assets/index-abc.css';
    document.head.appendChild(sheet);
    Object.defineProperty(sheet, 'sheet', {
      value: { cssRules: [{ cssText: '.b { color: blue; }' }] },
    });
    const withStyles = buildPrintDocument('x', 't', true);
    expect(withStyles).toContain('<style id="app">.a{color:red}</style>');
    expect(withStyles).toContain('<style>.b { color: blue; }</style>');
    expect(withStyles).not.toContain('/assets/');
    expect(withStyles).not.toContain('favicon');
    expect(withStyles.indexOf('.a{color:red}')).toBeLessThan(withStyles.indexOf('</head>'));
    expect(buildPrintDocument('x', 't', false)).not.toContain('.a{color:red}');
  });
});

describe('stripTableSizing', () => {
  it('drops table sizing and up to four wrappers, stopping at the root', () => {
    const root = document.createElement('div');
    root.setAttribute('style', 'width: 10px; overflow: hidden');
    root.innerHTML =
      '<div id="w4" style="width:900px;color:red"><div id="w3" style="overflow-x:auto"><div id="w2" width="5">' +
      '<div id="w1" style="min-width:1px;max-width:2px"><table width="800" height="20" style="table-layout:fixed;width:800px;color:blue">' +
      '<colgroup><col width="300" style="width:300px"></colgroup>' +
      '<tbody><tr style="white-space:nowrap"><td width="30" height="4" style="min-width:30px;padding:1px">a</td></tr></tbody>' +
      '</table></div></div></div></div>';
    const outer = document.createElement('section');
    outer.setAttribute('style', 'width:1px');
    outer.appendChild(root);
    stripTableSizing(outer);
    const table = root.querySelector('table')!;
    expect(table.getAttribute('width')).toBeNull();
    expect(table.getAttribute('height')).toBeNull();
    expect(table.getAttribute('style')).toBe('color: blue;');
    expect(root.querySelector('col')!.getAttribute('style')).toBe('');
    expect(root.querySelector('col')!.getAttribute('width')).toBeNull();
    expect(root.querySelector('tr')!.getAttribute('style')).toBe('');
    expect(root.querySelector('td')!.getAttribute('style')).toBe('padding: 1px;');
    expect(root.querySelector('td')!.getAttribute('height')).toBeNull();
    expect(root.querySelector('#w1')!.getAttribute('style')).toBe('');
    expect(root.querySelector('#w2')!.getAttribute('width')).toBeNull();
    expect(root.querySelector('#w3')!.getAttribute('style')).toBe('');
    expect(root.querySelector('#w4')!.getAttribute('style')).toBe('color: red;');
    // Five levels up is the root's own div: beyond the four wrappers.
    expect(root.getAttribute('style')).toBe('width: 10px; overflow: hidden');
    expect(outer.getAttribute('style')).toBe('width:1px');
  });

  it('stops at the root even within four levels', () => {
    const root = document.createElement('div');
    root.setAttribute('style', 'width: 10px');
    root.innerHTML = '<table style="width:1px"><tr><td>a</td></tr></table>';
    stripTableSizing(root);
    expect(root.getAttribute('style')).toBe('width: 10px');
  });
});

describe('extractPrintableHtml', () => {
  it.each([
    ['Markdown text', '# Title\n<html>'],
    ['a fragment', '<p>x</p>'],
    ['<htmlx>', '<htmlx><body>x</body></htmlx>'],
  ])('leaves %s unchanged', (_name, text) => {
    expect(extractPrintableHtml(text)).toBe(text);
  });

  it('keeps head styles and the body, dropping scripts and the rest of the head', () => {
    const html =
      '  <!DOCTYPE html><html><head><title>T</title><script>alert(1)</script><style>p{color:red}</style>' +
      '<link rel="stylesheet" href="a.css"><link rel="icon" href="i.png"><meta name="x"></head>' +
      '<body><h1>Hi</h1><table width="900"><tr><td>1</td></tr></table></body></html>';
    expect(extractPrintableHtml(html)).toBe(
      '<style>p{color:red}</style>\n<link rel="stylesheet" href="a.css">\n<h1>Hi</h1><table><tbody><tr><td>1</td></tr></tbody></table>',
    );
  });

  it('a page beginning <html> without a doctype counts too', () => {
    expect(extractPrintableHtml('<html><body><p>a</p></body></html>')).toBe('\n<p>a</p>');
  });
});

describe('sendToPrinter', () => {
  afterEach(() => vi.restoreAllMocks());

  it('on the desktop asks the program to print with the trimmed title', async () => {
    const bridge = installFakeBridge({ murtavine_print_document: () => null });
    try {
      await sendToPrinter('<p>page</p>', '  ');
      await printElement(null, 'ignored');
      expect(bridge.calls).toEqual([
        {
          command: 'murtavine_print_document',
          args: { request: { html: '<p>page</p>', title: 'Document' } },
        },
      ]);
    } finally {
      bridge.uninstall();
    }
  });

  it('in a browser with popups refused prints the application window', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const print = vi.spyOn(window, 'print').mockImplementation(() => undefined);
    await printHtmlDocument('<p>x</p>', 'T');
    expect(open).toHaveBeenCalledWith('', '', PRINT_POPUP_FEATURES);
    expect(print).toHaveBeenCalledTimes(1);
  });

  it('in a browser runs the page in a frame without same-origin and cuts the opener', async () => {
    const popupDocument = document.implementation.createHTMLDocument('');
    const popup = { document: popupDocument, opener: window as unknown, focus: vi.fn() };
    vi.spyOn(window, 'open').mockReturnValue(popup as unknown as Window);
    const element = document.createElement('div');
    element.className = 'file-browser-markdown';
    element.innerHTML = '<h1>Report</h1>';
    await printElement(element, 'Report');
    const frame = popupDocument.querySelector('iframe')!;
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts allow-modals');
    expect(frame.srcdoc).toContain(
      '<main class="murtavine-print-page"><div class="file-browser-markdown"><h1>Report</h1></div></main>',
    );
    expect(frame.srcdoc).toMatch(/window\.print\(\);\}\);<\/script><\/body>\n<\/html>$/);
    expect(popup.opener).toBeNull();
    expect(popup.focus).toHaveBeenCalled();
  });
});
