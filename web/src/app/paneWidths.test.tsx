import { act, fireEvent, render } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readPaneWidth, useResizableWidth, type PaneWidthRule } from '../components/resizableWidth';
import { CHAT_SIDEBAR_PANE, DOCUMENT_READER_PANE } from './paneWidths';

describe('stored pane widths', () => {
  it.each([
    ['nothing stored', {}, 325],
    ['within range', { 'murtavine.chatSidebarWidth': '400' }, 400],
    ['too wide', { 'murtavine.chatSidebarWidth': '1000' }, 500],
    ['too narrow', { 'murtavine.chatSidebarWidth': '100' }, 325],
    ['no number', { 'murtavine.chatSidebarWidth': 'wide' }, 325],
    ['blank', { 'murtavine.chatSidebarWidth': '  ' }, 325],
    ['only the older key', { 'murtavine.sidebarWidth': '410' }, 410],
    ['only the older key, clamped', { 'murtavine.sidebarWidth': '900' }, 500],
    [
      'a bad value is not replaced by the older key',
      { 'murtavine.chatSidebarWidth': 'x', 'murtavine.sidebarWidth': '410' },
      325,
    ],
  ])('chat sidebar, %s', (_name, stored: Record<string, string>, width) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(readPaneWidth(CHAT_SIDEBAR_PANE)).toBe(width);
  });

  it.each([
    ['nothing stored', null, 360],
    ['used as stored, however wide', '2000', 2000],
    ['no number', 'NaN', 360],
  ])('right-hand pane, %s', (_name, stored, width) => {
    if (stored !== null) localStorage.setItem('murtavine.documentReaderWidth', stored);
    expect(readPaneWidth(DOCUMENT_READER_PANE)).toBe(width);
  });

  it('a 700 px window holds the sidebar at 325 and the right-hand pane at 280 while dragging', () => {
    expect(CHAT_SIDEBAR_PANE.dragClamp(700)).toEqual([325, 325]);
    expect(DOCUMENT_READER_PANE.dragClamp(700)).toEqual([280, 280]);
    expect(CHAT_SIDEBAR_PANE.dragClamp(1600)).toEqual([325, 500]);
    expect(DOCUMENT_READER_PANE.dragClamp(2000)).toEqual([280, 900]);
  });
});

describe('dragging a pane', () => {
  let frames: Array<FrameRequestCallback | null>;
  beforeEach(() => {
    frames = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    vi.spyOn(window, 'cancelAnimationFrame').mockImplementation((id) => {
      frames[id - 1] = null;
    });
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1400 });
  });
  afterEach(() => {
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1024 });
  });
  const runFrames = () =>
    act(() => {
      const pending = frames;
      frames = pending.map(() => null);
      pending.forEach((cb) => cb?.(0));
    });

  function Pane({ pane, onRender }: { pane: PaneWidthRule; onRender: () => void }) {
    const ref = useRef<HTMLDivElement | null>(null);
    const resizable = useResizableWidth(pane, ref);
    onRender();
    return (
      <div ref={ref} data-testid="window" data-width={resizable.width} data-resizing={resizable.resizing}>
        <div data-testid="handle" onPointerDown={resizable.startResize} />
      </div>
    );
  }

  it('writes the property at most once per frame, draws only at start and end, stores at the end', () => {
    const onRender = vi.fn();
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    localStorage.setItem('murtavine.sidebarWidth', '333');
    setItem.mockClear();
    const { getByTestId } = render(<Pane pane={CHAT_SIDEBAR_PANE} onRender={onRender} />);
    const win = getByTestId('window');
    const setProperty = vi.spyOn(win.style, 'setProperty');
    const rendersBefore = onRender.mock.calls.length;

    fireEvent.pointerDown(getByTestId('handle'), { clientX: 340 });
    const rendersAtStart = onRender.mock.calls.length;
    expect(rendersAtStart).toBeGreaterThan(rendersBefore);
    for (const x of [360, 380, 400]) fireEvent.pointerMove(window, { clientX: x });
    runFrames();
    expect(setProperty.mock.calls).toEqual([['--active-sidebar-width', '400px']]);
    fireEvent.pointerMove(window, { clientX: 2000 });
    runFrames();
    expect(setProperty).toHaveBeenLastCalledWith('--active-sidebar-width', '500px');
    expect(onRender.mock.calls.length).toBe(rendersAtStart);
    expect(setItem).not.toHaveBeenCalled();

    fireEvent.pointerMove(window, { clientX: 450 });
    fireEvent.pointerUp(window);
    runFrames();
    expect(setProperty).toHaveBeenCalledTimes(2);
    expect(win.dataset.width).toBe('450');
    expect(win.dataset.resizing).toBe('false');
    expect(setItem.mock.calls).toEqual([['murtavine.chatSidebarWidth', '450']]);
    expect(localStorage.getItem('murtavine.sidebarWidth')).toBe('333');

    // Moves after the release change nothing.
    fireEvent.pointerMove(window, { clientX: 330 });
    runFrames();
    expect(setProperty).toHaveBeenCalledTimes(2);
  });

  it('the right-hand pane measures from the right edge and ends on cancel', () => {
    const { getByTestId } = render(<Pane pane={DOCUMENT_READER_PANE} onRender={() => undefined} />);
    fireEvent.pointerDown(getByTestId('handle'), { clientX: 1000 });
    fireEvent.pointerMove(window, { clientX: 100 });
    fireEvent.pointerCancel(window);
    expect(getByTestId('window').dataset.width).toBe('900');
    expect(localStorage.getItem('murtavine.documentReaderWidth')).toBe('900');
  });
});
