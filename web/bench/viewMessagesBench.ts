// Opening a long stored chat and rebuilding live activity rows.
import { buildActivityRows, toChatViewMessages, visibleActivities } from '../src/chat/messages';
import type { ChatConversation, ChatMessage, LiveActivity } from '../src/chat/types';

const MESSAGES = 400;
const ACTIVITIES = 20;
const CITATIONS = 10;
const ROW_LISTS = 500;
const ROWS = 12;
const ROUNDS = 7;

function storedMessage(i: number): ChatMessage {
  const activities = Array.from({ length: ACTIVITIES }, (_, a) => {
    switch (a % 5) {
      case 0:
        return {
          type: 'file_read',
          message: `Read file: ${a}`,
          count: a,
          path: `docs/${i}/file-${a}.md`,
          filename: `file-${a}.md`,
        };
      case 1:
        return { type: 'file_change', path: `out/${i}/${a}.md`, action: 'edited', title: `Draft ${a}` };
      case 2:
        return { type: 'tool', tool: 'listTree', message: 'listTree', path: `docs/${i}` };
      case 3:
        return { type: 'search', tool: 'web_search', message: `Searching the web for topic ${a}` };
      default:
        return { type: 'tool_call', tool: 'searchDocuments', message: `Lookup quarterly ${a}` };
    }
  });
  const citations = Array.from({ length: CITATIONS }, (_, c) => ({
    index: c + 1,
    snippet: `Snippet ${c}`,
    document: {
      id: `doc-${i}-${c}`,
      path: `knowledge/${i}/${c}.md`,
      meta: {
        sections: [
          {
            heading: 'Intro',
            links: [{ label: 'x', target: `/l/?uddg=https%3A%2F%2Fsite${c}.example%2Fp` }],
          },
        ],
      },
    },
    locator: { quote: `Quote ${c}`, line_start: '3', line_end: 9 },
  }));
  const summaries = Array.from({ length: 5 }, (_, s) => ({
    type: 'file_read',
    tool: 'readDocument',
    summary: `Read s${s}.md`,
  }));
  return {
    id: `m${i}`,
    conversation_id: 'c',
    role: i % 2 === 0 ? 'user' : 'assistant',
    content: `Message ${i}\r\nwith a second line`,
    activities,
    citations,
    tool_call_summaries: summaries,
    feedback: i % 3 === 0 ? 'up' : null,
  };
}

function liveList(i: number): LiveActivity[] {
  const tools = [
    'readDocument',
    'web_search',
    'listGoogleCalendarEvents',
    'slack_read',
    'searchGmailMessages',
    'editDocument',
  ];
  return Array.from({ length: ROWS }, (_, r) => ({
    kind: (['reading', 'search', 'tool_call', 'tool_call', 'search', 'file_change'] as const)[
      r % 6
    ] as LiveActivity['kind'],
    message: `Step ${i}-${r} on notes-${r % 4}.md`,
    tool: tools[r % tools.length],
  }));
}

const median = (values: number[]) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] as number;

function run() {
  // Diagnostics would dominate the measurement; keep the console quiet.
  console.info = () => undefined;
  const conversation: ChatConversation = {
    id: 'c',
    title: 'Bench',
    messages: Array.from({ length: MESSAGES }, (_, i) => storedMessage(i)),
  };
  const lists = Array.from({ length: ROW_LISTS }, (_, i) => visibleActivities(liveList(i)));
  const conversationMs: number[] = [];
  const rowListUs: number[] = [];
  let sink = 0;
  for (let round = 0; round < ROUNDS; round += 1) {
    let start = performance.now();
    sink += toChatViewMessages(conversation, 'portfolio').length;
    conversationMs.push(performance.now() - start);
    start = performance.now();
    for (const list of lists) sink += buildActivityRows(list).length;
    rowListUs.push(((performance.now() - start) * 1000) / ROW_LISTS);
  }
  return { conversationMs: median(conversationMs), rowListUs: median(rowListUs), sink };
}

const result = run();
const out = document.getElementById('out') as HTMLElement;
out.textContent = JSON.stringify(result);
(window as unknown as { benchResult: unknown }).benchResult = result;
