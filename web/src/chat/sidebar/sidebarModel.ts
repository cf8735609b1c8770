// The sidebar's pure rules: project order, grouping, the stored expanded set,
// status badges and where a floating menu goes.
import { readStorage, writeStorage } from '../../platform';
import type { ChatConversationSummary, ChatProject } from './types';
import { ownEntry } from '../ownEntry';

export const UNFILED_KEY = 'unfiled';
export const UNFILED_NAME = 'Conversations';
export const EXPANDED_GROUPS_KEY = 'murtavine.projectConversations.expandedGroups.v1';
export const FIRST_ROWS = 30;
export const MORE_ROWS = 50;

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

export function sortProjects(projects: readonly ChatProject[]): ChatProject[] {
  return [...projects].sort((a, b) => collator.compare(a.name, b.name));
}

export interface ConversationGroupModel {
  key: string;
  name: string;
  project: ChatProject | null;
  conversations: ChatConversationSummary[];
}

const timeOf = (value: unknown) => {
  const time = typeof value === 'string' ? Date.parse(value) : NaN;
  return Number.isNaN(time) ? -Infinity : time;
};

/** "Conversations" first, then the projects in their order; a chat of an unknown project shows nowhere. */
export function groupConversations(
  conversations: readonly ChatConversationSummary[],
  projects: readonly ChatProject[],
): ConversationGroupModel[] {
  const groups: ConversationGroupModel[] = [
    { key: UNFILED_KEY, name: UNFILED_NAME, project: null, conversations: [] },
    ...sortProjects(projects).map((project) => ({
      key: project.id,
      name: project.name,
      project,
      conversations: [] as ChatConversationSummary[],
    })),
  ];
  const byKey = new Map(groups.map((group) => [group.key, group]));
  // Each date is read once: thousands of rows are sorted on every list change.
  const times = new Map<ChatConversationSummary, number>();
  for (const conversation of conversations) {
    const key = conversation.project_id ?? UNFILED_KEY;
    const group = byKey.get(key);
    if (!group) continue;
    group.conversations.push(conversation);
    times.set(conversation, timeOf(conversation.updated_at));
  }
  for (const group of groups) {
    group.conversations.sort((a, b) => (times.get(b) as number) - (times.get(a) as number));
  }
  return groups;
}

/** Anything but an array of strings reads as empty; non-strings inside are dropped. */
export function readExpandedGroups(): Set<string> {
  const stored = readStorage(EXPANDED_GROUPS_KEY);
  if (stored === null) return new Set();
  try {
    const parsed: unknown = JSON.parse(stored);
    if (!Array.isArray(parsed)) return new Set();
    return new Set(parsed.filter((item): item is string => typeof item === 'string'));
  } catch {
    return new Set();
  }
}

export function writeExpandedGroups(groups: ReadonlySet<string>): void {
  writeStorage(EXPANDED_GROUPS_KEY, JSON.stringify([...groups]));
}

export type SidebarStatus = 'streaming' | 'error' | 'done-unread';

export function sidebarStatusOf(
  conversationId: string,
  conversationIdToKey: Readonly<Record<string, string>>,
  statuses: Readonly<Record<string, string>>,
): SidebarStatus | null {
  const key = ownEntry(conversationIdToKey, conversationId);
  const status =
    (key !== undefined ? ownEntry(statuses, key) : undefined) ??
    ownEntry(statuses, conversationId) ??
    statuses[`conversation:${conversationId}`];
  return status === 'streaming' || status === 'error' || status === 'done-unread' ? status : null;
}

export interface TriggerRect {
  top: number;
  bottom: number;
  right: number;
}

export interface MenuPlacement {
  left: number;
  top: number;
  width: number;
  openUp: boolean;
  estimatedHeight: number;
}

export const MENU_MARGIN = 8;
export const MENU_GAP = 6;

export function menuWidth(kind: 'project' | 'conversation'): number {
  return kind === 'project' ? 128 : 182;
}

export function estimatedMenuHeight(kind: 'project' | 'conversation', projectCount: number): number {
  return kind === 'project' ? 62 : 140 + 34 * projectCount;
}

export function placeMenu(
  kind: 'project' | 'conversation',
  trigger: TriggerRect,
  projectCount: number,
  viewport: { width: number; height: number },
): MenuPlacement {
  const width = menuWidth(kind);
  const estimatedHeight = estimatedMenuHeight(kind, projectCount);
  const below = viewport.height - trigger.bottom;
  const above = trigger.top;
  const openUp = below < estimatedHeight && above > below;
  const left = Math.min(Math.max(trigger.right - width, MENU_MARGIN), viewport.width - width - MENU_MARGIN);
  const top = openUp
    ? Math.max(trigger.top - MENU_GAP, MENU_MARGIN)
    : Math.min(trigger.bottom + MENU_GAP, viewport.height - MENU_MARGIN);
  return { left, top, width, openUp, estimatedHeight };
}

let rowDateFormat: Intl.DateTimeFormat | null = null;

/** Short month and day in the user's locale; empty for an unreadable date. */
export function rowDate(value: unknown): string {
  const time = timeOf(value);
  if (time === -Infinity) return '';
  // One formatter for every row: making one per call costs more than the row itself.
  rowDateFormat ??= new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' });
  return rowDateFormat.format(time);
}
