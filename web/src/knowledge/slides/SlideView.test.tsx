import { act, render } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadSlideDocumentModule, SLIDE_STATE_WAIT_MS, SlideView } from './SlideView';

const deck = (id: string, revision: string, content = `---\ndeck: reveal\n---\n# ${revision}`) => ({
  id,
  path: `~/decks/${id}.md`,
  title: id,
  content,
  revision,
});

const frameOf = (container: HTMLElement) => container.querySelector('iframe') as HTMLIFrameElement;
const startOf = (frame: HTMLIFrameElement) => /var start = (.*);/.exec(frame.srcdoc)?.[1];

function fromFrame(frame: HTMLIFrameElement, data: unknown, source: unknown = frame.contentWindow) {
  const event = new MessageEvent('message', { data });
  Object.defineProperty(event, 'source', { value: source });
  act(() => {
    window.dispatchEvent(event);
  });
}

async function mount(props: Parameters<typeof SlideView>[0]) {
  const view = render(<SlideView {...props} />);
  await act(async () => {
    await loadSlideDocumentModule();
  });
  return view;
}

beforeAll(async () => {
  await loadSlideDocumentModule();
});
afterEach(() => vi.useRealTimers());

describe('SlideView', () => {
  it('shows the stripped slides in the live-page sandbox, titled by the document', async () => {
    const { container } = await mount({ document: { ...deck('a', 'r1'), title: '' } });
    const frame = frameOf(container);
    expect(frame.getAttribute('sandbox')).toBe(
      'allow-forms allow-popups allow-popups-to-escape-sandbox allow-scripts',
    );
    expect(frame.className).toBe('document-reader-html-frame');
    expect(frame.title).toBe('~/decks/a.md');
    expect(frame.srcdoc).toContain('<textarea data-template>\n# r1\n</textarea>');
    expect(startOf(frame)).toBe('null');
  });

  it('does not reload for new content of the same revision', async () => {
    const { container, rerender } = await mount({ document: deck('a', 'r1') });
    const frame = frameOf(container);
    rerender(<SlideView document={deck('a', 'r1', '---\ndeck: reveal\n---\n# typed')} />);
    expect(frameOf(container)).toBe(frame);
    expect(frame.srcdoc).not.toContain('typed');
  });

  it('asks the frame for its slide on a new revision and rebuilds there 400 ms later', async () => {
    const { container, rerender } = await mount({ document: deck('a', 'r1') });
    vi.useFakeTimers();
    const frame = frameOf(container);
    const post = vi.spyOn(frame.contentWindow as Window, 'postMessage');
    rerender(<SlideView document={deck('a', 'r2')} />);
    expect(post).toHaveBeenCalledWith({ type: 'mv:slide-state-request' }, '*');
    // Answers from elsewhere, or without numbers, do not count.
    fromFrame(frame, { type: 'mv:slide-state', indexh: 9, indexv: 9 }, window);
    fromFrame(frame, { type: 'mv:slide-state', indexh: '1', indexv: 0 });
    fromFrame(frame, { type: 'mv:slide-state', indexh: 2, indexv: 1 });
    act(() => vi.advanceTimersByTime(SLIDE_STATE_WAIT_MS - 1));
    expect(frameOf(container)).toBe(frame);
    act(() => vi.advanceTimersByTime(1));
    const rebuilt = frameOf(container);
    expect(rebuilt).not.toBe(frame);
    expect(rebuilt.srcdoc).toContain('# r2');
    expect(startOf(rebuilt)).toBe('{"indexh":2,"indexv":1}');
  });

  it('rebuilds at the first slide when the frame does not answer, and a newer revision replaces the wait', async () => {
    const { container, rerender } = await mount({ document: deck('a', 'r1') });
    vi.useFakeTimers();
    const frame = frameOf(container);
    rerender(<SlideView document={deck('a', 'r2')} />);
    act(() => vi.advanceTimersByTime(SLIDE_STATE_WAIT_MS / 2));
    rerender(<SlideView document={deck('a', 'r3')} />);
    act(() => vi.advanceTimersByTime(SLIDE_STATE_WAIT_MS / 2));
    expect(frameOf(container)).toBe(frame);
    act(() => vi.advanceTimersByTime(SLIDE_STATE_WAIT_MS / 2));
    expect(frameOf(container).srcdoc).toContain('# r3');
    expect(startOf(frameOf(container))).toBe('null');
  });

  it('a new document rebuilds at once at the first slide and drops a pending revision rebuild', async () => {
    const { container, rerender } = await mount({ document: deck('a', 'r1') });
    vi.useFakeTimers();
    rerender(<SlideView document={deck('a', 'r2')} />);
    fromFrame(frameOf(container), { type: 'mv:slide-state', indexh: 2, indexv: 0 });
    rerender(<SlideView document={deck('b', 'r2')} />);
    const other = frameOf(container);
    expect(other.srcdoc).toContain('# r2');
    expect(startOf(other)).toBe('null');
    act(() => vi.advanceTimersByTime(SLIDE_STATE_WAIT_MS));
    expect(frameOf(container)).toBe(other);
  });

  it('takes "mv:exit-present" only from its own presenting frame', async () => {
    const onExitPresent = vi.fn();
    const inline = await mount({ document: deck('a', 'r1'), onExitPresent });
    fromFrame(frameOf(inline.container), { type: 'mv:exit-present' });
    inline.unmount();
    const { container } = await mount({ document: deck('a', 'r1'), presentation: true, onExitPresent });
    expect(frameOf(container).srcdoc).toContain('var presentation = true;');
    fromFrame(frameOf(container), { type: 'mv:exit-present' }, window);
    fromFrame(frameOf(container), { type: 'mv:exit-present' }, null);
    expect(onExitPresent).not.toHaveBeenCalled();
    fromFrame(frameOf(container), { type: 'mv:exit-present' });
    expect(onExitPresent).toHaveBeenCalledTimes(1);
  });
});
