// The one assistant message that grows while an answer streams in. Deltas
// only touch the streaming state; the message is rebuilt when painted.
import type {
  ChatScene,
  ChatViewMessage,
  LiveActivity,
  ReadActivity,
  StreamActivityEvent,
  StreamingAnswer,
  StreamWarningEvent,
} from '../types';
import { chatStreamDiagnostic } from './diagnostics';
import { numberOf, trimmedString } from './readValues';
import {
  appendLiveActivity,
  displayFileName,
  joinStreamChunks,
  LIVE_ACTIVITY_LIMIT,
  liveActivityKind,
  toolActivityLabel,
} from './viewMessages';

export const WORKING_TEXT = 'Searching in Murtavine...';

export interface AnswerStep {
  state: StreamingAnswer;
  message: ChatViewMessage;
}

export function newStreamingAnswer(pendingId: string, scene: ChatScene): StreamingAnswer {
  return { pendingId, scene, streamedText: '', streamedThinkingText: '', paintedStreamedText: '' };
}

export function workingPlaceholder(state: StreamingAnswer): ChatViewMessage {
  return { id: state.pendingId, role: 'assistant', state: 'working', text: WORKING_TEXT, scene: state.scene };
}

function answerMessage(state: StreamingAnswer, previous: ChatViewMessage | undefined): ChatViewMessage {
  const message: ChatViewMessage = {
    id: state.pendingId,
    role: 'assistant',
    text: state.streamedText || state.paintedStreamedText || WORKING_TEXT,
  };
  if (state.streamedText === '') message.state = 'working';
  if (previous) {
    if (previous.statusNote !== undefined) message.statusNote = previous.statusNote;
    if (previous.liveActivity !== undefined) message.liveActivity = previous.liveActivity;
    if (previous.liveActivities !== undefined) message.liveActivities = previous.liveActivities;
    if (previous.fileReadCount !== undefined) message.fileReadCount = previous.fileReadCount;
    if (previous.readActivities !== undefined) message.readActivities = previous.readActivities;
  }
  message.scene = state.scene;
  return message;
}

export function withDelta(state: StreamingAnswer, delta: string): StreamingAnswer {
  const streamedText = joinStreamChunks(state.streamedText, delta, state.streamedEnd);
  // Text that a delta reached ends as the delta does ("\r\n" as "\n", a held "\r" as itself).
  const streamedEnd = streamedText === '' ? undefined : delta === '' ? state.streamedEnd : delta.slice(-1);
  return { ...state, streamedText, streamedEnd };
}

export function paintAnswer(state: StreamingAnswer, previous: ChatViewMessage | undefined): AnswerStep {
  const next = { ...state, paintedStreamedText: state.streamedText };
  return { state: next, message: answerMessage(next, previous) };
}

export function resetStreamingAnswer(state: StreamingAnswer): StreamingAnswer {
  return {
    ...state,
    streamedText: '',
    streamedEnd: undefined,
    streamedThinkingText: '',
    paintedStreamedText: '',
  };
}

export function isRetryText(text: string): boolean {
  const lower = text.toLowerCase();
  return lower.includes('agent provider stopped responding') || /retrying in .*attempt/s.test(lower);
}

const isRetryWarning = (row: LiveActivity): boolean => row.kind === 'warning' && isRetryText(row.message);

export function withWarning(
  state: StreamingAnswer,
  previous: ChatViewMessage | undefined,
  warning: StreamWarningEvent,
  nowMs: number = Date.now(),
): AnswerStep {
  const row: LiveActivity = { kind: 'warning', message: warning.message, createdAtMs: nowMs };
  const message = answerMessage(state, previous);
  const earlier = message.liveActivities ?? [];
  const kept = isRetryWarning(row) ? earlier.filter((item) => !isRetryWarning(item)) : earlier;
  message.liveActivity = row;
  message.liveActivities = appendLiveActivity(kept, row);
  return { state, message };
}

export function withThinkingDelta(
  state: StreamingAnswer,
  previous: ChatViewMessage | undefined,
  delta: string,
): AnswerStep {
  const next = { ...state, streamedThinkingText: joinStreamChunks(state.streamedThinkingText, delta) };
  const row: LiveActivity = { kind: 'thinking', message: next.streamedThinkingText };
  const message = answerMessage(next, previous);
  const others = (message.liveActivities ?? []).filter((item) => item.kind !== 'thinking');
  message.liveActivity = row;
  message.liveActivities = [...others, row].slice(-LIVE_ACTIVITY_LIMIT);
  return { state: next, message };
}

const READ_FILE_FORM = /^read file:\s*(\d+)$/i;

function withFileRead(message: ChatViewMessage, event: StreamActivityEvent): void {
  const text = trimmedString(event.message);
  const readForm = READ_FILE_FORM.exec(text);
  const count = numberOf(event.count) ?? (readForm ? Number(readForm[1]) : undefined);
  const path = trimmedString(event.path);
  const filename = displayFileName(trimmedString(event.filename), path);
  const read: ReadActivity = { message: text };
  if (count !== undefined) read.count = count;
  if (path !== '') read.path = path;
  if (filename !== undefined) read.filename = filename;
  const list = message.readActivities ?? [];
  const same = list.findIndex(
    (entry) => (count !== undefined && entry.count === count) || (path !== '' && entry.path === path),
  );
  message.readActivities = same >= 0 ? list.map((entry, i) => (i === same ? read : entry)) : [...list, read];
  const fileReadCount = count ?? message.fileReadCount;
  if (fileReadCount !== undefined) message.fileReadCount = fileReadCount;
  const what = filename || path || (readForm ? 'file' : text);
  message.liveActivity = { kind: 'reading', message: `Read ${what}` };
}

function withMappedActivity(message: ChatViewMessage, event: StreamActivityEvent): void {
  const tool = trimmedString(event.tool);
  const label = toolActivityLabel(
    tool,
    event.message,
    event.path,
    event.source_path,
    event.destination_path,
  ).trim();
  if (label === '') return;
  const row: LiveActivity = { kind: liveActivityKind(event.activity), message: label };
  if (tool !== '') row.tool = tool;
  const action = trimmedString(event.action);
  if (action !== '') row.action = action;
  if (row.kind === 'tool_call') {
    chatStreamDiagnostic('live_tool_activity_mapped', {
      source: 'stream',
      activity: trimmedString(event.activity) || null,
      tool: tool === '' ? null : tool,
      message: label,
    });
  }
  message.liveActivity = row;
}

export function withActivity(
  state: StreamingAnswer,
  previous: ChatViewMessage | undefined,
  event: StreamActivityEvent,
): AnswerStep {
  const message = answerMessage(state, previous);
  if (trimmedString(event.activity) === 'file_read' || numberOf(event.count) !== undefined) {
    withFileRead(message, event);
  } else {
    withMappedActivity(message, event);
  }
  const rows = appendLiveActivity(message.liveActivities, message.liveActivity);
  if (rows.length > 0) message.liveActivities = rows;
  return { state, message };
}

/** Drops the retry warnings once the connection is back. */
export function withoutRetryWarnings(message: ChatViewMessage): ChatViewMessage {
  const next: ChatViewMessage = { ...message };
  const remaining = (message.liveActivities ?? []).filter((row) => !isRetryWarning(row));
  if (remaining.length > 0) next.liveActivities = remaining;
  else delete next.liveActivities;
  if (message.liveActivity && isRetryWarning(message.liveActivity)) {
    const last = remaining[remaining.length - 1];
    if (last) next.liveActivity = last;
    else delete next.liveActivity;
  }
  if (isRetryText(message.text)) next.text = WORKING_TEXT;
  if (message.statusNote !== undefined && isRetryText(message.statusNote)) delete next.statusNote;
  return next;
}
