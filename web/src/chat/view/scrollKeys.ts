// When the message list scrolls: the stream key moves with every streamed
// change of the last message, the snap key only with a new message or state.
import type { ChatViewMessage, LiveActivity } from '../types';

export const NEAR_BOTTOM_THRESHOLD_PX = 24;

const activityText = (row: LiveActivity) => `${row.kind}:${row.message}`;

export function streamScrollKey(messages: readonly ChatViewMessage[]): string | null {
  const last = messages[messages.length - 1];
  if (!last) return null;
  return [
    messages.length,
    last.id,
    last.role,
    last.state ?? 'ready',
    last.text.length,
    last.statusNote ?? '',
    last.fileReadCount ?? 0,
    last.liveActivity ? activityText(last.liveActivity) : '',
    (last.liveActivities ?? []).map(activityText).join('\n'),
    last.readActivities?.length ?? 0,
    (last as { agentEvents?: unknown[] }).agentEvents?.length ?? 0,
    last.fileChanges?.length ?? 0,
    last.generatedDocuments?.length ?? 0,
    last.sources?.length ?? 0,
  ].join(':');
}

export function latestUserMessageId(messages: readonly ChatViewMessage[]): string | null {
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const message = messages[i] as ChatViewMessage;
    if (message.role === 'user') return message.id;
  }
  return null;
}

export function snapScrollKey(messages: readonly ChatViewMessage[]): string | null {
  const latestUser = latestUserMessageId(messages);
  if (latestUser === null) return null;
  const last = messages[messages.length - 1];
  return [latestUser, messages.length, last?.role ?? 'none', last?.state ?? 'ready'].join(':');
}

export function isNearBottom(list: HTMLElement): boolean {
  return list.scrollHeight - list.scrollTop - list.clientHeight <= NEAR_BOTTOM_THRESHOLD_PX;
}

const SERVICE_MESSAGE_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

/** Stored messages carry the service's UUIDs; the controller's placeholders never do. */
export const isServiceMessageId = (id: string): boolean => SERVICE_MESSAGE_ID.test(id);
