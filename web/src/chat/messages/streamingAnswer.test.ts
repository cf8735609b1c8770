import { describe, expect, it, vi } from 'vitest';
import type { ChatViewMessage, LiveActivity } from '../types';
import { CHAT_STREAM_TAG } from './diagnostics';
import { joinStreamChunks } from './viewMessages';
import {
  isRetryText,
  newStreamingAnswer,
  paintAnswer,
  resetStreamingAnswer,
  withActivity,
  withDelta,
  withoutRetryWarnings,
  withThinkingDelta,
  withWarning,
  workingPlaceholder,
  WORKING_TEXT,
} from './streamingAnswer';

const RETRY = 'Provider busy. Retrying in 3 seconds... attempt 1/5.';

describe('streamed answer', () => {
  const start = newStreamingAnswer('pending-1', 'portfolio');

  it('starts with a working placeholder', () => {
    expect(start).toEqual({
      pendingId: 'pending-1',
      scene: 'portfolio',
      streamedText: '',
      streamedThinkingText: '',
      paintedStreamedText: '',
    });
    expect(workingPlaceholder(start)).toEqual({
      id: 'pending-1',
      role: 'assistant',
      state: 'working',
      text: WORKING_TEXT,
      scene: 'portfolio',
    });
  });

  it.each([
    [['  ', 'Done.', '', 'Next\r', '\nmore', 'Word']],
    [['Line\r', 'Next', '\r', 'X', 'end.', '2 more']],
    [['\r\n', ' ', 'a', 'B']],
    [['Hello\r', '\n', 'World\r', '\nNext.', 'Done\r', 'X']],
    [['Hello\r', '\n', '\nParagraph']],
  ])('joins %j as the joined text read anew each time would', (deltas) => {
    const joined = deltas.reduce((text, delta) => joinStreamChunks(text, delta), '');
    expect(deltas.reduce(withDelta, start).streamedText).toBe(joined);
  });

  it('joins deltas into the state only and rebuilds the message when painted', () => {
    const placeholder = { ...workingPlaceholder(start), statusNote: 'note', fileChanges: [] };
    const state = withDelta(withDelta(start, 'Done.'), 'Next');
    expect(state.streamedText).toBe('Done.\nNext');
    expect(state.paintedStreamedText).toBe('');
    const painted = paintAnswer(state, placeholder);
    expect(painted.state.paintedStreamedText).toBe('Done.\nNext');
    expect(painted.message).toEqual({
      id: 'pending-1',
      role: 'assistant',
      text: 'Done.\nNext',
      statusNote: 'note',
      scene: 'portfolio',
    });
    // A restarted attempt shows the working text again.
    const reset = resetStreamingAnswer(painted.state);
    expect(reset.streamedText + reset.paintedStreamedText + reset.streamedThinkingText).toBe('');
    expect(paintAnswer(reset, painted.message).message).toMatchObject({
      state: 'working',
      text: WORKING_TEXT,
    });
  });

  it('replaces thinking rows and keeps the last 12 rows', () => {
    let message: ChatViewMessage | undefined;
    let state = start;
    const rows: LiveActivity[] = Array.from({ length: 12 }, (_, i) => ({ kind: 'search', message: `q${i}` }));
    message = { ...workingPlaceholder(start), liveActivities: rows };
    ({ state, message } = withThinkingDelta(state, message, 'Let me'));
    ({ state, message } = withThinkingDelta(state, message, ' think'));
    expect(state.streamedThinkingText).toBe('Let me think');
    expect(message.liveActivity).toEqual({ kind: 'thinking', message: 'Let me think' });
    expect(message.liveActivities).toHaveLength(12);
    expect(message.liveActivities?.filter((row) => row.kind === 'thinking')).toHaveLength(1);
    expect(message.liveActivities?.[0]?.message).toBe('q1');
  });

  it('keeps one retry warning at a time', () => {
    const first = withWarning(start, undefined, { message: RETRY }, 1000);
    const second = withWarning(start, first.message, { message: RETRY.replace('1/5', '2/5') }, 2000);
    const other = withWarning(start, second.message, { message: 'Slow tool' }, 3000);
    expect(second.message.liveActivities).toEqual([
      { kind: 'warning', message: RETRY.replace('1/5', '2/5'), createdAtMs: 2000 },
    ]);
    expect(other.message.liveActivities).toHaveLength(2);
    expect(other.message.liveActivity).toEqual({ kind: 'warning', message: 'Slow tool', createdAtMs: 3000 });
  });

  it.each([
    ['Agent provider stopped responding', true],
    ['retrying in 2s, attempt 3', true],
    ['Retrying in\n2s attempt', false],
    ['Retrying soon', false],
  ])('%j is a retry text: %j', (text, retry) => {
    expect(isRetryText(text)).toBe(retry);
  });

  it('drops retry warnings once the connection is back', () => {
    const reading: LiveActivity = { kind: 'reading', message: 'Read a.md' };
    const warning: LiveActivity = { kind: 'warning', message: RETRY, createdAtMs: 1 };
    expect(
      withoutRetryWarnings({
        id: 'p',
        role: 'assistant',
        text: RETRY,
        statusNote: 'agent provider stopped responding',
        liveActivity: warning,
        liveActivities: [reading, warning],
      }),
    ).toEqual({
      id: 'p',
      role: 'assistant',
      text: WORKING_TEXT,
      liveActivity: reading,
      liveActivities: [reading],
    });
    expect(
      withoutRetryWarnings({
        id: 'p',
        role: 'assistant',
        text: 'Hi',
        liveActivity: warning,
        liveActivities: [warning],
      }),
    ).toEqual({ id: 'p', role: 'assistant', text: 'Hi' });
  });
});

describe('withActivity', () => {
  const start = newStreamingAnswer('pending-1', 'portfolio');

  it('replaces a file read of the same count with the later one', () => {
    let { message } = withActivity(start, undefined, {
      activity: 'file_read',
      message: 'read file: 1',
      path: 'a.md',
    });
    expect(message.liveActivity).toEqual({ kind: 'reading', message: 'Read a.md' });
    ({ message } = withActivity(start, message, {
      activity: 'file_read',
      message: 'Read file: 1',
      filename: 'b.md',
      path: 'docs/b.md',
    }));
    expect(message.readActivities).toEqual([
      { message: 'Read file: 1', count: 1, path: 'docs/b.md', filename: 'b.md' },
    ]);
    expect(message.fileReadCount).toBe(1);
    ({ message } = withActivity(start, message, { activity: 'file_read', message: 'read file:2' }));
    expect(message.liveActivity).toEqual({ kind: 'reading', message: 'Read file' });
    ({ message } = withActivity(start, message, {
      activity: 'file_read',
      message: 'Opened notes',
      path: 'docs/b.md',
    }));
    expect(message.readActivities?.map((read) => read.message)).toEqual(['Opened notes', 'read file:2']);
    expect(message.fileReadCount).toBe(2);
    expect(message.liveActivities?.map((row) => row.message)).toEqual([
      'Read a.md',
      'Read b.md',
      'Read file',
      'Read b.md',
    ]);
  });

  it('maps tool events, logs tool calls, and ignores empty ones', () => {
    const info = vi.mocked(console.info);
    let { message } = withActivity(start, undefined, {
      activity: 'tool_call',
      tool: 'listTree',
      message: 'listTree',
    });
    expect(message.liveActivity).toEqual({ kind: 'tool_call', message: 'Searching files', tool: 'listTree' });
    expect(info).toHaveBeenCalledWith(CHAT_STREAM_TAG, 'live_tool_activity_mapped', {
      source: 'stream',
      activity: 'tool_call',
      tool: 'listTree',
      message: 'Searching files',
    });
    ({ message } = withActivity(start, message, {
      activity: 'writing',
      message: 'Edited a.md',
      action: 'edited',
    }));
    expect(message.liveActivity).toEqual({ kind: 'file_change', message: 'Edited a.md', action: 'edited' });
    const before = message;
    ({ message } = withActivity(start, message, { activity: 'search', message: '   ' }));
    expect(message.liveActivity).toBe(before.liveActivity);
    expect(message.liveActivities).toEqual(before.liveActivities);
  });

  it('drops the oldest row at the thirteenth distinct one', () => {
    let message: ChatViewMessage | undefined;
    for (let i = 1; i <= 13; i += 1) {
      ({ message } = withActivity(start, message, { activity: 'search', message: `query ${i}` }));
    }
    expect(message?.liveActivities).toHaveLength(12);
    expect(message?.liveActivities?.[0]?.message).toBe('query 2');
  });
});
