// A page of every activity block and message card, for looking at them in a
// real browser in both themes (?theme=dark).
import { createRoot } from 'react-dom/client';
import '../src/app/styles.css';
import {
  EditCard,
  LiveThinkingBlock,
  MessageActions,
  SearchingCard,
  SourceCard,
  toChatSource,
  WorkingMessage,
} from '../src/chat/messages';
import type { FileChange, LiveActivity } from '../src/chat/types';

const theme = new URLSearchParams(location.search).get('theme') === 'dark' ? 'dark' : 'light';
document.documentElement.setAttribute('data-theme', theme);

const now = Date.now();
const working: LiveActivity[] = [
  { kind: 'reading', message: 'Read board-pack.md' },
  { kind: 'reading', message: 'Read q3-forecast.xlsx' },
  { kind: 'search', message: 'Searching the web for freight rates', tool: 'web_search' },
  { kind: 'tool_call', message: 'Checked calendar', tool: 'listGoogleCalendarEvents' },
  { kind: 'tool_call', message: 'Read channel', tool: 'slack_read_channel' },
  { kind: 'tool_call', message: 'Posted', tool: 'slack_post_message' },
  { kind: 'file_change', message: 'Edited notes.md', action: 'edited' },
  { kind: 'file_change', message: 'old-plan.md', action: 'deleted' },
  { kind: 'warning', message: 'Provider busy. Retrying in 9 seconds... attempt 1/5.', createdAtMs: now },
];
const change = (path: string, action: FileChange['action']): FileChange => ({
  action,
  path,
  filename: path.split('/').pop() as string,
});
const changes = [
  change('notes/q3-board_review.md', 'edited'),
  change('notes/q3-board_review.md', 'edited'),
  change('plans/hiring-plan.md', 'created'),
  change('archive/old_memo.md', 'deleted'),
  change('finance/cash-flow.md', 'moved'),
  change('ops/vendor-list.md', 'edited'),
];
const sources = [
  toChatSource(
    { href: '/l/?uddg=https%3A%2F%2Ffreight.example%2Frates', snippet: 'Rates rose 4% in Q3.' },
    0,
  ),
  toChatSource(
    { type: 'murtavine_document', document: { id: 'd1', path: 'notes/board-pack.md', title: 'Board pack' } },
    1,
  ),
];

function Gallery() {
  return (
    <main
      style={{
        display: 'grid',
        gap: 24,
        padding: 24,
        maxWidth: 720,
        background: 'var(--app-bg)',
        color: 'var(--app-text)',
      }}
    >
      <SearchingCard scene="future-capital" />
      <SearchingCard scene="portfolio-meeting" />
      <SearchingCard scene="portfolio" />
      <WorkingMessage liveActivities={working} />
      <LiveThinkingBlock activities={working.slice(0, 3)}>
        <p>The freight market tightened over the quarter…</p>
      </LiveThinkingBlock>
      <EditCard changes={changes} onOpenChange={() => undefined} />
      <MessageActions messageText="Answer" feedback="up" onFeedback={() => undefined} />
      <div style={{ display: 'grid', gap: 8 }}>
        {sources.map((source, i) => (
          <SourceCard key={source.id} index={i + 1} source={source} onOpen={() => undefined} />
        ))}
      </div>
    </main>
  );
}

createRoot(document.getElementById('root') as HTMLElement).render(<Gallery />);
