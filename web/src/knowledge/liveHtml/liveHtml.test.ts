import { afterEach, describe, expect, it, vi } from 'vitest';
import { MurtavineHttpError } from '../../platform';
import { clearLiveHtmlDrafts, liveHtmlDraftKey, readLiveHtmlDraft, writeLiveHtmlDraft } from './drafts';
import {
  frameStorageShim,
  injectLiveHtmlScripts,
  liveHtmlCaptureScript,
  readFrameMessage,
} from './frameScripts';
import { formatSavedAgo } from './savedAgo';
import { isStaleRevisionError } from './staleRevision';
import { extractSyncRoot, replaceSyncRoot } from './syncRoot';

describe('extractSyncRoot and replaceSyncRoot', () => {
  it.each([
    [
      'a plain region',
      '<body><main data-sync-root><p>x</p></main></body>',
      '<main data-sync-root><p>x</p></main>',
    ],
    [
      'nested elements of the same name',
      '<div><div class="r" data-sync-root="1"><div>a<div>b</div></div>c</div><div>after</div></div>',
      '<div class="r" data-sync-root="1"><div>a<div>b</div></div>c</div>',
    ],
    [
      'void elements inside',
      '<section data-sync-root><input value="a"><br/><img src=x></section><p>',
      '<section data-sync-root><input value="a"><br/><img src=x></section>',
    ],
    [
      'upper-case tags',
      '<BODY><DIV data-sync-root><Div>x</DIV></div></BODY>',
      '<DIV data-sync-root><Div>x</DIV></div>',
    ],
    [
      'a similar name is no opening',
      '<ul data-sync-root><ula></ula><li>x</li></ul>',
      '<ul data-sync-root><ula></ula><li>x</li></ul>',
    ],
    ['no region', '<div data-sync-rooted>x</div>', null],
    ['a void region', '<p><input data-sync-root value="a"></p>', null],
    ['an unclosed region', '<div data-sync-root><div>x</div>', null],
  ])('%s', (_name, text, region) => {
    expect(extractSyncRoot(text)).toBe(region);
  });

  it('replaces only the region, keeping dollar signs of the new HTML as written', () => {
    const page = '<head></head><main data-sync-root>old</main><main>old</main>';
    expect(replaceSyncRoot(page, '<main data-sync-root>$& $1 new</main>')).toBe(
      '<head></head><main data-sync-root>$& $1 new</main><main>old</main>',
    );
    expect(replaceSyncRoot('<p>no region</p>', '<p/>')).toBeNull();
  });

  it('takes only the region element of the new HTML, and nothing without one', () => {
    const page = '<body><main data-sync-root>old</main></body>';
    expect(replaceSyncRoot(page, '<i>x</i><main data-sync-root>new</main><script>x()</script>')).toBe(
      '<body><main data-sync-root>new</main></body>',
    );
    expect(replaceSyncRoot(page, '<script>x()</script>')).toBeNull();
  });
});

describe('injectLiveHtmlScripts', () => {
  const scripts = `<script>${frameStorageShim}</script><script>${liveHtmlCaptureScript}</script>`;
  it.each([
    [
      'after the head tag',
      '<html><HEAD lang="x"><title>t</title></head></html>',
      '<html><HEAD lang="x">',
      '<title>',
    ],
    [
      'not after a header tag',
      '<html lang="en"><body><header>h</header></body></html>',
      '<html lang="en">',
      '<body>',
    ],
    [
      'after the html tag without a head',
      '<!doctype html><HTML><body>x</body></HTML>',
      '<!doctype html><HTML>',
      '<body>',
    ],
    ['in front without either', '<p>bare</p>', '', '<p>bare</p>'],
  ])('%s', (_name, content, before, after) => {
    const injected = injectLiveHtmlScripts(content);
    expect(injected.startsWith(before + scripts)).toBe(true);
    expect(injected.slice(before.length + scripts.length).startsWith(after)).toBe(true);
  });

  it('puts no closing script tag inside the scripts', () => {
    expect(`${frameStorageShim}${liveHtmlCaptureScript}`).not.toMatch(/<\/script/i);
  });
});

describe('live HTML drafts', () => {
  afterEach(() => vi.restoreAllMocks());

  it('reads what was written under the path and revision, and clears every revision of the path', () => {
    writeLiveHtmlDraft('~/raw/a.html', 'r1', '<main data-sync-root>1</main>');
    writeLiveHtmlDraft('~/raw/a.html', 'r2', '<main data-sync-root>2</main>');
    writeLiveHtmlDraft('~/raw/b.html', 'r1', '<main data-sync-root>b</main>');
    expect(window.localStorage.getItem('murtavine.liveHtmlDraft.v1:~/raw/a.html:r1')).not.toBeNull();
    expect(readLiveHtmlDraft('~/raw/a.html', 'r2')?.syncRootHtml).toBe('<main data-sync-root>2</main>');
    clearLiveHtmlDrafts('~/raw/a.html');
    expect(readLiveHtmlDraft('~/raw/a.html', 'r1')).toBeNull();
    expect(readLiveHtmlDraft('~/raw/a.html', 'r2')).toBeNull();
    expect(readLiveHtmlDraft('~/raw/b.html', 'r1')?.syncRootHtml).toBe('<main data-sync-root>b</main>');
  });

  it.each([
    ['not JSON', '{'],
    ['no object', '"html"'],
    ['a missing time', '{"syncRootHtml":"x"}'],
    ['a text time', '{"syncRootHtml":"x","savedAt":"now"}'],
    ['a non-text region', '{"syncRootHtml":1,"savedAt":1}'],
  ])('removes a stored value with %s', (_name, raw) => {
    const key = liveHtmlDraftKey('p', 'r');
    window.localStorage.setItem(key, raw);
    expect(readLiveHtmlDraft('p', 'r')).toBeNull();
    expect(window.localStorage.getItem(key)).toBeNull();
  });

  it('ignores a storage that refuses writes', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => writeLiveHtmlDraft('p', 'r', 'x')).not.toThrow();
    expect(readLiveHtmlDraft('p', 'r')).toBeNull();
  });
});

describe('isStaleRevisionError', () => {
  it.each([
    ['the desktop record', { code: 'stale_revision', message: 'Conflict', status: 409 }, true],
    ['a record with status 409 only', { code: 'backend_error', message: 'x', status: 409 }, true],
    ['a browser 409 with another code', new MurtavineHttpError('Revision moved', 409, 'conflict'), true],
    ['a browser 404', new MurtavineHttpError('Not found', 404, 'not_found'), false],
    ['an error naming the code', new Error('409: stale_revision'), true],
    ['a text naming the code', 'stale_revision', true],
    ['a record without the code', { code: 'backend_error', message: 'down', status: 500 }, false],
    ['nothing', null, false],
  ])('%s', (_name, failure, stale) => {
    expect(isStaleRevisionError(failure)).toBe(stale);
  });
});

describe('formatSavedAgo', () => {
  const saved = new Date(2026, 0, 15, 12, 0, 0).getTime();
  it.each([
    [0, 'just now'],
    [4_999, 'just now'],
    [5_000, '5s ago'],
    [59_999, '59s ago'],
    [60_000, '1m ago'],
    [3_599_999, '59m ago'],
    [3_600_000, '1h ago'],
    [86_399_999, '23h ago'],
  ])('%i ms after the save', (elapsed, text) => {
    expect(formatSavedAgo(saved, saved + elapsed)).toBe(text);
  });

  it('gives the date after a day', () => {
    expect(formatSavedAgo(saved, saved + 86_400_000)).toBe(new Date(saved).toLocaleDateString());
  });
});

describe('readFrameMessage', () => {
  const frame = {} as Window;
  const message = (data: unknown, source: unknown = frame) =>
    new MessageEvent('message', { data, source: source as Window });
  it.each([
    [
      'a commit of its own frame',
      message({ type: 'mv:commit', html: '<p/>' }),
      { type: 'mv:commit', html: '<p/>' },
    ],
    ['another window', message({ type: 'mv:commit', html: '<p/>' }, window), null],
    ['a commit without text', message({ type: 'mv:dirty', html: 1 }), null],
    ['no object', message('mv:commit'), null],
    ['another type', message({ type: 'mv:token', html: 'x' }), null],
  ])('%s', (_name, event, expected) => {
    expect(readFrameMessage(event, frame)).toEqual(expected);
  });
});
