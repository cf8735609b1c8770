import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChatSource, FileChange, LiveActivity } from '../types';
import { ActivityBubbleList } from './ActivityBubbleList';
import { EditCard } from './EditCard';
import { MessageActions } from './MessageActions';
import { SearchingCard } from './SearchingCard';
import { SourceCard } from './SourceCard';
import { LiveThinkingBlock, WorkingMessage } from './WorkingMessage';

afterEach(() => {
  vi.useRealTimers();
});

const iconsOf = (element: HTMLElement) =>
  [...element.querySelectorAll('[data-icon]')].map((node) => node.getAttribute('data-icon'));

describe('ActivityBubbleList', () => {
  it('draws prefix, emphasis and tone rows with hidden icons', () => {
    const { container } = render(
      <ActivityBubbleList
        variant="live"
        rows={[
          { label: 'a.md, b.md', iconKey: 'read', prefix: 'Read' },
          { label: 'Fetching from Slack', iconKey: 'slack', emphasis: true },
          { label: 'old.md', iconKey: 'deleted', prefix: 'Deleted', tone: 'deleted' },
          { label: '<b>not html</b>', iconKey: 'zap' },
        ]}
      />,
    );
    const list = container.querySelector('.activity-bubble-list') as HTMLElement;
    expect(list).toHaveClass('activity-bubble-list--live');
    const rows = list.querySelectorAll('.activity-bubble-row');
    expect(rows).toHaveLength(4);
    expect(rows[0]).toHaveTextContent('Read a.md, b.md');
    expect(rows[0]?.querySelector('strong')).toHaveTextContent(/^Read$/);
    expect(rows[1]?.querySelector('strong')).toHaveTextContent('Fetching from Slack');
    expect(rows[2]).toHaveClass('activity-bubble-row--deleted');
    expect(rows[3]).toHaveTextContent('<b>not html</b>');
    expect(iconsOf(list)).toEqual(['read', 'slack', 'deleted', 'zap']);
    expect(list.querySelector('img')).toHaveAttribute('alt', '');
    for (const icon of list.querySelectorAll('.activity-bubble-icon'))
      expect(icon).toHaveAttribute('aria-hidden', 'true');
    expect(list.querySelector('[data-icon="deleted"]')).toHaveClass('lucide-trash-2');
  });

  it('draws nothing for no rows', () => {
    const { container } = render(<ActivityBubbleList rows={[]} />);
    expect(container).toBeEmptyDOMElement();
  });
});

describe('SearchingCard', () => {
  it.each([
    [
      'future-capital',
      'Searching calendar, CRM, and notes',
      ['google', 'microsoft', 'notion', 'murtavine', 'outlook'],
    ],
    [
      'portfolio-meeting',
      'Searching portfolio docs and meeting notes',
      ['murtavine', 'slack', 'outlook', 'notion', 'google'],
    ],
    ['portfolio', 'Searching your company', ['murtavine', 'slack', 'google', 'notion', 'microsoft']],
  ] as const)('shows the %s sample', (scene, title, icons) => {
    const { container } = render(<SearchingCard scene={scene} />);
    const card = container.querySelector('.searching-card') as HTMLElement;
    expect(card.querySelector('.searching-title')).toHaveTextContent(title);
    expect(card.querySelector('.activity-bubble-list--searching')).not.toBeNull();
    expect(iconsOf(card)).toEqual(icons);
  });
});

describe('WorkingMessage', () => {
  it('shows only the default line without activities', () => {
    const { container } = render(<WorkingMessage />);
    expect(screen.getByRole('status', { name: 'Searching in Murtavine' })).toBeInTheDocument();
    expect(container.querySelector('.message-working-wrap')).toHaveClass('live-progress-activity');
    expect(screen.queryByRole('note')).toBeNull();
  });

  it('shows the last read when no live activity is known', () => {
    render(
      <WorkingMessage
        readActivities={[
          { message: 'x', path: 'a/one.md' },
          { message: 'Read file: 2', filename: 'two.md' },
        ]}
      />,
    );
    expect(screen.getByRole('status', { name: 'Reading' })).toBeInTheDocument();
    expect(
      within(screen.getByRole('note', { name: 'Live response' })).getByText('two.md'),
    ).toBeInTheDocument();
  });

  it('keeps a status note out of the rows', () => {
    render(<WorkingMessage statusNote=" Preparing " />);
    expect(screen.getByRole('status', { name: 'Searching in Murtavine' })).toBeInTheDocument();
    expect(screen.queryByRole('note')).toBeNull();
  });

  it('groups rows and counts a retry warning down while the clock runs', () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(100_000);
    const activities: LiveActivity[] = [
      { kind: 'reading', message: 'Read a.md' },
      { kind: 'reading', message: 'Read b.md' },
      {
        kind: 'warning',
        message: 'Provider busy. Retrying in 3 seconds... attempt 1/5.',
        createdAtMs: 98_800,
      },
    ];
    const intervals = vi.spyOn(window, 'setInterval');
    render(<WorkingMessage liveActivities={activities} />);
    expect(screen.getByRole('status')).toHaveAccessibleName(
      'Provider busy. Retrying in 2 seconds... attempt 1/5.',
    );
    const rows = document.querySelectorAll('.activity-bubble-row');
    expect(rows[0]).toHaveTextContent('Read a.md, b.md');
    expect(rows[1]).toHaveTextContent('Retrying in 2 seconds');
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.getByRole('status')).toHaveAccessibleName(
      'Provider busy. Retrying in 1 second... attempt 1/5.',
    );
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.getByRole('status')).toHaveAccessibleName(
      'Provider busy. Retrying in 0 seconds... attempt 1/5.',
    );
    expect(vi.getTimerCount()).toBe(0);
    expect(intervals).toHaveBeenCalled();
  });

  it('stops the clock when the message goes away', () => {
    vi.useFakeTimers();
    const warning: LiveActivity = {
      kind: 'warning',
      message: 'Busy. Retrying in 30 seconds... attempt 2/5.',
      createdAtMs: Date.now(),
    };
    const { unmount } = render(<WorkingMessage liveActivity={warning} />);
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('starts no clock when nothing counts down', () => {
    vi.useFakeTimers();
    render(<WorkingMessage liveActivities={[{ kind: 'warning', message: 'Slow provider' }]} />);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('LiveThinkingBlock', () => {
  it('wraps the streamed answer and the rows', () => {
    const { container } = render(
      <LiveThinkingBlock activities={[{ kind: 'search', message: 'Searching for cats', tool: 'web_search' }]}>
        <p>Partial answer</p>
      </LiveThinkingBlock>,
    );
    const block = screen.getByRole('note', { name: 'Live response' });
    expect(block).toHaveClass('live-thinking-block');
    expect(block.querySelector('.live-stream-frame .live-stream-answer')).toHaveTextContent('Partial answer');
    expect(
      block.querySelector('.live-tool-action-items .live-tool-activity .activity-bubble-list--live'),
    ).toHaveTextContent('Searching cats');
    expect(container.querySelectorAll('.live-thinking-block')).toHaveLength(1);
  });

  it('is empty without children and rows', () => {
    const { container } = render(<LiveThinkingBlock activities={[{ kind: 'thinking', message: 'hmm' }]} />);
    expect(container).toBeEmptyDOMElement();
  });
});

describe('EditCard', () => {
  const change = (path: string, action: FileChange['action']): FileChange => ({
    action,
    path,
    filename: path.split('/').pop() as string,
  });

  it('collapses to three entries and expands on demand', () => {
    const opened = vi.fn();
    render(
      <EditCard
        onOpenChange={opened}
        changes={[
          change('notes/q3-board_review.md', 'edited'),
          change('notes/q3-board_review.md', 'deleted'),
          change('b.md', 'edited'),
          change('c.md', 'edited'),
          change('d.md', 'edited'),
          change('e.md', 'edited'),
        ]}
      />,
    );
    const card = screen.getByRole('region', { name: 'Changed 5 files' });
    expect(card).toHaveClass('edit-card');
    expect(card.querySelector('.edit-card-header [data-icon]')).toHaveAttribute('data-icon', 'file-text');
    expect(within(card).getAllByRole('listitem')).toHaveLength(3);
    const first = within(card).getByTitle('notes/q3-board_review.md');
    expect(first).toHaveClass('change-card');
    // Title, path and count are separate parts, also to whoever hears the button's name.
    expect(first).toHaveAccessibleName('Q3 Board Review notes/q3-board_review.md 2 changes');
    fireEvent.click(first);
    expect(opened).toHaveBeenCalledWith(expect.objectContaining({ action: 'deleted', count: 2 }));
    const toggle = within(card).getByRole('button', { name: 'Show 2 more files' });
    expect(toggle).toHaveAttribute('aria-expanded', 'false');
    fireEvent.click(toggle);
    expect(within(card).getAllByRole('listitem')).toHaveLength(5);
    expect(within(card).getByRole('button', { name: 'Show fewer files' })).toHaveAttribute(
      'aria-expanded',
      'true',
    );
  });

  it('uses the trash icon when everything was deleted and disables entries without a handler', () => {
    render(
      <EditCard
        changes={[
          change('a.md', 'deleted'),
          change('b.md', 'deleted'),
          change('c.md', 'deleted'),
          change('d.md', 'deleted'),
        ]}
      />,
    );
    const card = screen.getByRole('region', { name: 'Deleted 4 files' });
    expect(card.querySelector('.edit-card-header [data-icon]')).toHaveAttribute('data-icon', 'trash-2');
    expect(within(card).getByTitle('a.md')).toBeDisabled();
    expect(within(card).getByRole('button', { name: 'Show 1 more file' })).toBeInTheDocument();
  });

  it('shows nothing without changes', () => {
    const { container } = render(<EditCard changes={[]} />);
    expect(container).toBeEmptyDOMElement();
  });
});

describe('MessageActions', () => {
  const stubClipboard = (writeText: (text: string) => Promise<void>) =>
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });

  it('copies and shows "Copied" for 1500 ms', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => Promise.resolve());
    stubClipboard(writeText);
    render(<MessageActions messageText="The answer" feedback={null} onFeedback={() => undefined} />);
    const bar = screen.getByRole('group', { name: 'Message actions' });
    expect(bar).toHaveClass('message-action-bar');
    await act(async () => fireEvent.click(within(bar).getByRole('button', { name: 'Copy message' })));
    expect(writeText).toHaveBeenCalledWith('The answer');
    expect(within(bar).getByRole('button', { name: 'Copied' })).toHaveAttribute('title', 'Copied');
    act(() => vi.advanceTimersByTime(1499));
    expect(within(bar).getByRole('button', { name: 'Copied' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(within(bar).getByRole('button', { name: 'Copy message' })).toHaveAttribute(
      'title',
      'Copy message',
    );
  });

  it('ignores a clipboard failure', async () => {
    stubClipboard(() => Promise.reject(new Error('denied')));
    render(<MessageActions messageText="x" feedback={null} onFeedback={() => undefined} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy message' })));
    expect(screen.getByRole('button', { name: 'Copy message' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Copied' })).toBeNull();
  });

  it.each([
    [null, 'Thumbs up', 'up'],
    [null, 'Thumbs down', 'down'],
    ['up', 'Thumbs up', null],
    ['up', 'Thumbs down', 'down'],
    ['down', 'Thumbs down', null],
  ] as const)('with rating %j, %s reports %j', (feedback, name, reported) => {
    const onFeedback = vi.fn();
    render(<MessageActions messageText="x" feedback={feedback} onFeedback={onFeedback} />);
    fireEvent.click(screen.getByRole('button', { name }));
    expect(onFeedback).toHaveBeenCalledWith(reported);
  });

  it('marks the current rating', () => {
    const { rerender } = render(
      <MessageActions messageText="x" feedback="up" onFeedback={() => undefined} />,
    );
    const up = screen.getByRole('button', { name: 'Thumbs up' });
    const down = screen.getByRole('button', { name: 'Thumbs down' });
    expect(up).toHaveAttribute('title', 'Good response');
    expect(down).toHaveAttribute('title', 'Bad response');
    expect(up).toHaveAttribute('aria-pressed', 'true');
    expect(up).toHaveClass('message-action-btn--active');
    expect(down).toHaveAttribute('aria-pressed', 'false');
    rerender(<MessageActions messageText="x" feedback="down" onFeedback={() => undefined} />);
    expect(down).toHaveClass('message-action-btn--active', 'message-action-btn--active-down');
    expect(up).not.toHaveClass('message-action-btn--active');
  });
});

describe('SourceCard', () => {
  const source = (fields: Partial<ChatSource>): ChatSource => ({
    id: 's',
    kind: 'web_search_result',
    path: 'docs/a.md',
    title: 'A source',
    content: '',
    citationIndex: 1,
    ...fields,
  });

  it('opens a web source through the handler, not as a plain link', () => {
    const onOpen = vi.fn();
    render(
      <SourceCard
        index={2}
        onOpen={onOpen}
        source={source({ url: 'https://a.example/x', content: 'quoted' })}
      />,
    );
    const link = screen.getByRole('link');
    expect(link).toHaveAttribute('href', 'https://a.example/x');
    expect(link).toHaveAttribute('target', '_blank');
    expect(link).toHaveAttribute('rel', 'noopener noreferrer');
    expect(link).toHaveAttribute('title', 'https://a.example/x');
    expect(link.querySelector('.source-card-header .source-card-index')).toHaveTextContent('[2]');
    expect(link.querySelector('strong')).toHaveTextContent('A source');
    expect(link.querySelector('em')).toHaveTextContent('quoted');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(onOpen).toHaveBeenCalledTimes(1);
  });

  it.each([undefined, 'javascript:alert(1)'])('is a button for the path when the url is %j', (url) => {
    const onOpen = vi.fn();
    render(<SourceCard index={1} onOpen={onOpen} source={source({ url })} />);
    expect(screen.queryByRole('link')).toBeNull();
    const button = screen.getByRole('button');
    expect(button).toHaveAttribute('title', 'docs/a.md');
    expect(button).toHaveTextContent('docs/a.md');
    expect(button.querySelector('em')).toBeNull();
    fireEvent.click(button);
    expect(onOpen).toHaveBeenCalledTimes(1);
  });
});
