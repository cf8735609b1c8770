import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildSlideDocument, type SlideState } from './slideDocument';
import { installFakeBridge } from '../../test/fakeBridge';
import {
  buildSlidePrintDocument,
  printSlideDocument,
  READY_POLL_LIMIT,
  READY_POLL_MS,
  SLIDE_PRINT_STYLESHEET,
} from './slidePrint';

const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');
const inlineScripts = (doc: Document) =>
  Array.from(doc.querySelectorAll('script'), (s) => s.textContent ?? '');

const DARK_DECK = '---\ndeck: reveal\ntheme: dark\naccent: #e4572e\n---\n# One\n\n---\n\n## Two\n';
const SLIDES = '# One\n\nText </TextArea><script>parent.evil()</script> more\n\n---\n\n## Two\n';

describe('buildSlideDocument', () => {
  it.each([
    ['a light deck without tokens', '---\ndeck: reveal\n---\n', 'reveal', ''],
    ['a dark deck with an accent', DARK_DECK, 'reveal mv-theme-dark', '.reveal{--mv-accent:#e4572e}'],
  ])('%s: deck class and token style', (_name, content, className, tokens) => {
    const doc = parse(buildSlideDocument(content, 'A', null, false));
    expect(doc.querySelector('body > div')?.className).toBe(className);
    const styles = Array.from(doc.head.querySelectorAll('style'), (s) => s.textContent ?? '');
    expect(styles).toHaveLength(tokens === '' ? 2 : 3);
    if (tokens !== '') expect(styles[2]).toBe(tokens);
    // reveal.js's own sheet, then the theme, then the deck's tokens.
    expect(styles[0]).toContain('.reveal .slides');
    expect(styles[1]).toContain('--mv-bg:');
  });

  it('keeps the slides inside their textarea and carries every script inline, storage shim first', () => {
    const html = buildSlideDocument(DARK_DECK, SLIDES, null, false);
    const doc = parse(html);
    const textarea = doc.querySelector(
      '.reveal > .slides > section[data-markdown] > textarea[data-template]',
    );
    // The parser drops the newline right after the opening tag.
    expect(textarea?.textContent).toBe(`${SLIDES.replace('</TextArea', '<\\/textarea')}\n`);
    expect(doc.querySelectorAll('section, textarea')).toHaveLength(2);
    expect(doc.querySelector('meta[charset]')?.getAttribute('charset')).toBe('utf-8');
    expect(doc.querySelector('meta[name="viewport"]')?.getAttribute('content')).toBe(
      'width=device-width, initial-scale=1',
    );
    const scripts = inlineScripts(doc);
    expect(scripts).toHaveLength(4);
    expect(doc.head.querySelector('script')?.textContent).toContain('__mv_storage_probe__');
    expect(scripts[1]).toContain('Reveal');
    expect(scripts[2]).toContain('RevealMarkdown');
    expect(doc.querySelectorAll('script[src], link[href]')).toHaveLength(0);
    expect(html).not.toContain('/assets/');
  });
});

/** A window with a stand-in reveal.js, for running the frame's control script. */
function controlHarness(slideState: SlideState | null, presentation: boolean) {
  const doc = parse(buildSlideDocument('---\ndeck: reveal\n---\n', 'A', slideState, presentation));
  const script = inlineScripts(doc).at(-1) ?? '';
  const win = new EventTarget() as EventTarget & Record<string, unknown>;
  const parent = { postMessage: vi.fn() };
  const ready: (() => void)[] = [];
  const reveal = {
    initialize: vi.fn(() => Promise.resolve()),
    on: vi.fn((event: string, handler: () => void) => {
      if (event === 'ready') ready.push(handler);
    }),
    slide: vi.fn(),
    getIndices: vi.fn((): unknown => ({ h: 3, v: 1 })),
  };
  Object.assign(win, { parent, Reveal: reveal, RevealMarkdown: { id: 'markdown' } });
  new Function('window', script)(win);
  const message = (data: unknown, source: unknown = parent) => {
    const event = new MessageEvent('message', { data });
    Object.defineProperty(event, 'source', { value: source });
    win.dispatchEvent(event);
  };
  const key = (init: KeyboardEventInit) => {
    const event = new KeyboardEvent('keydown', { cancelable: true, ...init });
    win.dispatchEvent(event);
    return event;
  };
  return { win, parent, reveal, ready, message, key };
}

describe('the frame control script', () => {
  it('starts reveal.js with the deck options and moves to the given slide once ready', () => {
    const { reveal, ready } = controlHarness({ indexh: 4, indexv: 2 }, false);
    expect(reveal.initialize).toHaveBeenCalledWith({
      width: 960,
      height: 540,
      controls: true,
      center: false,
      hash: false,
      history: false,
      embedded: false,
      plugins: [{ id: 'markdown' }],
    });
    expect(reveal.slide).not.toHaveBeenCalled();
    ready.forEach((handler) => handler());
    expect(reveal.slide).toHaveBeenCalledWith(4, 2);
    expect(controlHarness(null, false).ready).toHaveLength(0);
  });

  it('answers a slide-state request from its parent only, with 0 where reveal.js tells nothing', () => {
    const { parent, reveal, message } = controlHarness(null, false);
    message({ type: 'mv:slide-state-request' }, { postMessage: vi.fn() });
    message('mv:slide-state-request');
    expect(parent.postMessage).not.toHaveBeenCalled();
    message({ type: 'mv:slide-state-request' });
    reveal.getIndices.mockReturnValueOnce({ h: 2 });
    message({ type: 'mv:slide-state-request' });
    reveal.getIndices.mockImplementationOnce(() => {
      throw new Error('not ready');
    });
    message({ type: 'mv:slide-state-request' });
    expect(parent.postMessage.mock.calls).toEqual([
      [{ type: 'mv:slide-state', indexh: 3, indexv: 1 }, '*'],
      [{ type: 'mv:slide-state', indexh: 2, indexv: 0 }, '*'],
      [{ type: 'mv:slide-state', indexh: 0, indexv: 0 }, '*'],
    ]);
  });

  it.each([
    ['presenting', true, [{ key: 'Escape' }, { keyCode: 27 }], 2],
    ['inline', false, [{ key: 'Escape' }], 0],
  ])('Escape while %s', (_name, presentation, keys, posted) => {
    const { parent, key } = controlHarness(null, presentation);
    const events = keys.map((init) => key(init));
    expect(key({ key: 'ArrowRight' }).defaultPrevented).toBe(false);
    expect(parent.postMessage).toHaveBeenCalledTimes(posted);
    if (posted > 0) expect(parent.postMessage).toHaveBeenCalledWith({ type: 'mv:exit-present' }, '*');
    // Caught before reveal.js only when presenting; inline, reveal.js opens its overview.
    for (const event of events) expect(event.defaultPrevented).toBe(presentation);
  });
});

describe('buildSlidePrintDocument', () => {
  it.each([
    ['a title', '  Q3 plan  ', 'Q3 plan'],
    ['a blank title', '   ', 'Slides'],
    ['an empty title', '', 'Slides'],
    ['a hostile title', '</script><script>alert(1)</script>', '</script><script>alert(1)</script>'],
  ])('%s: the title waits for the ready script', (_name, title, pageTitle) => {
    const doc = parse(buildSlidePrintDocument(DARK_DECK, SLIDES, title));
    expect(doc.title).toBe('');
    expect(doc.documentElement.className).toBe('print-pdf');
    const ready = inlineScripts(doc).at(-1) ?? '';
    expect(ready).toContain(`var title = ${JSON.stringify(pageTitle).replace(/</g, '\\u003c')};`);
    expect(inlineScripts(doc)).toHaveLength(3);
  });

  it('is self-contained, with the print layout, the tokens and a landscape page in its head', () => {
    const html = buildSlidePrintDocument(DARK_DECK, SLIDES, 'Deck');
    const doc = parse(html);
    expect(html).not.toContain('/assets/');
    expect(doc.querySelectorAll('script[src], link')).toHaveLength(0);
    expect(doc.querySelector('.reveal')?.className).toBe('reveal mv-theme-dark');
    expect(doc.querySelector('textarea[data-template]')?.textContent).toContain('Text <\\/textarea><script>');
    const styles = Array.from(doc.head.querySelectorAll('style'), (s) => s.textContent ?? '');
    expect(styles[2]).toBe(SLIDE_PRINT_STYLESHEET);
    expect(styles[3]).toBe('.reveal{--mv-accent:#e4572e}');
    expect(styles[4]).toContain('@page { size: landscape; margin: 0; }');
    expect(styles[4]).toContain('var(--mv-bg)');
  });
});

describe('the print ready script', () => {
  afterEach(() => vi.useRealTimers());

  function readyHarness(options: { desktop: boolean; pages: boolean }) {
    vi.useFakeTimers();
    const doc = parse(buildSlidePrintDocument('---\ndeck: reveal\n---\n', 'A', '  Deck  '));
    const script = inlineScripts(doc).at(-1) ?? '';
    const handlers = new Map<string, () => void>();
    const reveal = {
      initialize: vi.fn(() => Promise.resolve()),
      on: vi.fn((event: string, handler: () => void) => handlers.set(event, handler)),
    };
    const print = vi.fn();
    const win: Record<string, unknown> = { Reveal: reveal, RevealMarkdown: {}, print };
    if (options.desktop) win.__MURTAVINE_IPC__ = {};
    const page = parse('<!doctype html><html><head><title></title></head><body></body></html>');
    if (options.pages) page.body.innerHTML = '<div class="pdf-page"></div>';
    const frames: (() => void)[] = [];
    const raf = (callback: () => void) => frames.push(callback);
    new Function('window', 'document', 'requestAnimationFrame', 'setInterval', 'clearInterval', script)(
      win,
      page,
      raf,
      setInterval,
      clearInterval,
    );
    const runFrames = () => {
      for (const frame of frames.splice(0)) frame();
    };
    return { reveal, handlers, print, page, runFrames };
  }

  const landscape = (page: Document) =>
    Array.from(page.head.querySelectorAll('style'), (s) => s.textContent).filter((t) =>
      t?.includes('landscape'),
    );

  it('starts reveal.js in its print view, then on "pdf-ready" waits two frames, sets the title and prints once', async () => {
    const { reveal, handlers, print, page, runFrames } = readyHarness({ desktop: false, pages: false });
    expect(reveal.initialize).toHaveBeenCalledWith(
      expect.objectContaining({ controls: false, center: false, view: 'print', pdfSeparateFragments: false }),
    );
    await vi.advanceTimersByTimeAsync(0);
    handlers.get('pdf-ready')?.();
    runFrames();
    expect(page.title).toBe('');
    runFrames();
    expect(landscape(page)).toHaveLength(1);
    expect(page.title).toBe('Deck');
    expect(print).toHaveBeenCalledTimes(1);
    handlers.get('pdf-ready')?.();
    await vi.advanceTimersByTimeAsync(READY_POLL_MS * 5);
    runFrames();
    runFrames();
    expect(print).toHaveBeenCalledTimes(1);
  });

  it('on the desktop the title tells the program, and the page does not print itself', async () => {
    const { print, page, runFrames } = readyHarness({ desktop: true, pages: true });
    await vi.advanceTimersByTimeAsync(READY_POLL_MS);
    runFrames();
    runFrames();
    expect(page.title).toBe('Deck');
    expect(print).not.toHaveBeenCalled();
  });

  it('without pages or "pdf-ready" it gives up waiting at the last check', async () => {
    const { print, page, runFrames } = readyHarness({ desktop: false, pages: false });
    await vi.advanceTimersByTimeAsync(READY_POLL_MS * (READY_POLL_LIMIT - 1));
    runFrames();
    runFrames();
    expect(page.title).toBe('');
    await vi.advanceTimersByTimeAsync(READY_POLL_MS);
    runFrames();
    runFrames();
    expect(page.title).toBe('Deck');
    expect(print).toHaveBeenCalledTimes(1);
  });
});

describe('printSlideDocument', () => {
  it("titles the desktop's print window with a name's controls as escapes", async () => {
    const bridge = installFakeBridge({ murtavine_print_document: () => null });
    try {
      await printSlideDocument(DARK_DECK, SLIDES, ' Deck\u202Efdp\u0007 ');
      const request = bridge.calls[0]?.args.request as { html: string; title: string };
      expect(request.title).toBe('Deck\\u202Efdp\\u0007');
      const ready = inlineScripts(parse(request.html)).find((s) => s.includes('var title'));
      expect(ready).toContain(`var title = ${JSON.stringify('Deck\\u202Efdp\\u0007')};`);
    } finally {
      bridge.uninstall();
    }
  });
});
