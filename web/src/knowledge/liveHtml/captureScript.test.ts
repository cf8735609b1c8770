// The capture script run in this test's document, with the timers under the
// test's control, so each settle delay is proved exactly.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { liveHtmlCaptureScript } from './frameScripts';

type Posted = { type: string; html?: string };
let posted: Posted[];

function load(body: string) {
  document.body.innerHTML = body;
  new Function(liveHtmlCaptureScript)();
}

const commits = () => posted.filter((m) => m.type === 'mv:commit');
const flushMutations = () => Promise.resolve();
const fire = (target: EventTarget, type: string) => target.dispatchEvent(new Event(type, { bubbles: true }));

beforeEach(() => {
  vi.useFakeTimers();
  posted = [];
  vi.spyOn(window, 'postMessage').mockImplementation((message: unknown) => {
    posted.push(message as Posted);
  });
  vi.spyOn(console, 'debug').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('the capture script', () => {
  it('reports a page without a region once and nothing more', async () => {
    load('<p>static</p>');
    document.body.append(document.createElement('div'));
    await flushMutations();
    vi.advanceTimersByTime(5000);
    expect(posted).toEqual([{ type: 'mv:not-capturable' }]);
  });

  it('commits 750 ms after the last keystroke in a field, once, and at once when the field is left', async () => {
    load('<main data-sync-root><input id="f"></main><button id="out">out</button>');
    const field = document.getElementById('f') as HTMLInputElement;
    field.focus();
    for (const value of ['a', 'ab', 'abc']) {
      field.setAttribute('value', value);
      fire(field, 'input');
      await flushMutations();
      vi.advanceTimersByTime(500);
    }
    expect(posted.filter((m) => m.type === 'mv:dirty').length).toBeGreaterThanOrEqual(3);
    expect(commits()).toEqual([]);
    vi.advanceTimersByTime(249);
    expect(commits()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(commits().map((m) => m.html)).toEqual([
      '<main data-sync-root=""><input id="f" value="abc"></main>',
    ]);

    field.setAttribute('value', 'abcd');
    await flushMutations();
    field.blur();
    expect(commits()).toHaveLength(2);
    vi.advanceTimersByTime(5000);
    expect(commits()).toHaveLength(2);
  });

  it('commits other changes after 300 ms, and never the same HTML twice in a row', async () => {
    load('<ul data-sync-root><li>a</li></ul>');
    const list = document.querySelector('ul')!;
    list.append(document.createElement('li'));
    await flushMutations();
    vi.advanceTimersByTime(299);
    expect(commits()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(commits()).toHaveLength(1);
    list.lastElementChild!.setAttribute('class', 'x');
    list.lastElementChild!.removeAttribute('class');
    await flushMutations();
    vi.advanceTimersByTime(300);
    expect(commits()).toHaveLength(1);
  });

  it.each([
    ['a drag that moved a card', true, 1],
    ['a plain click', false, 0],
  ])('after %s: %i commit 80 ms after release, none while pressed', async (_name, moves, expected) => {
    load('<div data-sync-root><section id="a"><p id="card">c</p></section><section id="b"></section></div>');
    fire(document.getElementById('card')!, 'pointerdown');
    if (moves) document.getElementById('b')!.append(document.getElementById('card')!);
    await flushMutations();
    vi.advanceTimersByTime(5000);
    expect(commits()).toEqual([]);
    fire(document, 'pointerup');
    vi.advanceTimersByTime(79);
    expect(commits()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(commits()).toHaveLength(expected);
  });

  it.each([
    ['a lone press that leaves the field', ['mousedown'], ['mouseup'], true],
    ['a whole click in the same field', ['pointerdown', 'mousedown'], ['pointerup', 'mouseup'], false],
  ])('keeps typing that %s cut short, committing it after the release', async (_name, downs, ups, leave) => {
    load('<main data-sync-root><input id="f"></main>');
    const field = document.getElementById('f') as HTMLInputElement;
    field.focus();
    field.setAttribute('value', 'typed');
    fire(field, 'input');
    await flushMutations();
    vi.advanceTimersByTime(100);
    for (const type of downs) fire(field, type);
    if (leave) field.blur();
    expect(commits()).toEqual([]);
    for (const type of ups) fire(field, type);
    vi.advanceTimersByTime(79);
    expect(commits()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(commits().map((m) => m.html)).toEqual([
      '<main data-sync-root=""><input id="f" value="typed"></main>',
    ]);
  });

  it('does not observe character data', async () => {
    load('<div data-sync-root><p id="t">text</p></div>');
    document.getElementById('t')!.firstChild!.textContent = 'changed';
    await flushMutations();
    vi.advanceTimersByTime(5000);
    expect(posted).toEqual([]);
  });
});
