// Activity rows: what the assistant read, searched, used and changed, grouped
// and de-duplicated for display. Rows are rebuilt from scratch on each render.
import type { FileChange, FileChangeAction, LiveActivity, ReadActivity } from '../types';
import { chatStreamDiagnostic } from './diagnostics';

export type LineIconKey = 'deleted' | 'search' | 'folder' | 'globe' | 'read' | 'skill' | 'write' | 'zap';
export type ProviderIconKey = 'google' | 'microsoft' | 'notion' | 'outlook' | 'slack' | 'murtavine';
export type IconKey = LineIconKey | ProviderIconKey;

export interface ActivityRow {
  label: string;
  iconKey: IconKey;
  prefix?: string;
  emphasis?: boolean;
  tone?: 'deleted';
}

const HIDDEN_TOOLS = new Set(['createDirectory']);
const READ_TOOLS = new Set(['readDocument', 'readDocumentByPath']);
const WRITE_TOOLS = new Set(['copyPath', 'createDocument', 'editDocument', 'movePath', 'replaceDocument']);
const FOLDER_TOOLS = new Set(['listDirectory', 'listTree', 'murtavine_knowledge_tree']);
const SEARCH_LIKE_TOOLS = new Set([
  'searchDocuments',
  'listDirectory',
  'listTree',
  'murtavine_knowledge_tree',
  'web_search',
]);

interface ProviderRule {
  id: string;
  icon: ProviderIconKey;
  provider: string;
  prefixes: string[];
  substrings: string[];
}

export const externalProviderRules: readonly ProviderRule[] = [
  { id: 'google-drive', icon: 'google', provider: 'Google Drive', prefixes: [], substrings: ['googledrive'] },
  {
    id: 'google-calendar',
    icon: 'google',
    provider: 'Google Calendar',
    prefixes: [],
    substrings: ['googlecalendar'],
  },
  {
    id: 'gmail',
    icon: 'google',
    provider: 'Gmail',
    prefixes: [
      'listGoogle',
      'searchGoogle',
      'readGoogle',
      'createGoogle',
      'sendGoogle',
      'editGoogle',
      'updateGoogle',
      'deleteGoogle',
      'getGoogle',
    ],
    substrings: [],
  },
  {
    id: 'microsoft-sharepoint-onedrive',
    icon: 'microsoft',
    provider: 'Microsoft',
    prefixes: [],
    substrings: ['sharepoint', 'onedrive'],
  },
  {
    id: 'outlook',
    icon: 'outlook',
    provider: 'Outlook',
    prefixes: [
      'listMicrosoft',
      'readMicrosoft',
      'createMicrosoft',
      'sendMicrosoft',
      'updateMicrosoft',
      'deleteMicrosoft',
      'getMicrosoft',
    ],
    substrings: ['outlook'],
  },
  { id: 'notion', icon: 'notion', provider: 'Notion', prefixes: [], substrings: ['notion'] },
  { id: 'slack', icon: 'slack', provider: 'Slack', prefixes: [], substrings: ['slack'] },
];

export const providerLabelTemplates = ['Fetching from {provider}', 'Pulling from {provider}'] as const;

export const fileChangeActionOrder: readonly FileChangeAction[] = [
  'deleted',
  'moved',
  'created',
  'edited',
  'changed',
];

const SHOWN_KINDS = new Set(['warning', 'reading', 'search', 'skill', 'file_change', 'tool_call']);

const toolName = (activity: LiveActivity): string => (activity.tool ?? '').trim();

export function mergeLiveActivities(
  list: LiveActivity[] | undefined,
  single: LiveActivity | undefined,
  statusNote: string | undefined,
): LiveActivity[] | undefined {
  const merged = [...(list ?? [])];
  if (merged.length === 0) {
    const note = (statusNote ?? '').trim();
    if (single) merged.push(single);
    else if (note !== '') merged.push({ kind: 'activity', message: note });
  }
  return merged.length > 0 ? merged : undefined;
}

export function visibleActivities(activities: readonly LiveActivity[]): LiveActivity[] {
  return activities.filter((activity) => activity.message.trim() !== '' && SHOWN_KINDS.has(activity.kind));
}

const strip = (text: string, pattern: RegExp): string => text.replace(pattern, '').trim();

export function searchQueryOfMessage(text: string): string {
  return text
    .replace(/^(searched|searching)(?:\s+(?:the\s+)?(?:live\s+)?web)?\s+(?:for\s+)?:?\s*/i, '')
    .trim();
}

export function activityDisplayLabel(activity: LiveActivity): string {
  const message = activity.message;
  let label: string;
  switch (activity.kind) {
    case 'reading':
      label = strip(message, /^read\b\s*/i);
      break;
    case 'file_change':
      label = strip(message, /^(edit|edited|changed|created|wrote|updated|moved|deleted)\b\s*/i);
      break;
    case 'search':
      label = searchQueryOfMessage(message);
      break;
    case 'tool_call':
      label = message.trim();
      break;
    case 'skill':
      label = strip(message, /^skill:\s*/i);
      break;
    default:
      label = message;
  }
  return label === '' ? message : label;
}

export function normalizeActivityText(text: string): string {
  return text.trim().replace(/\s+/g, ' ').toLowerCase();
}

export function fileChangeVerb(activity: LiveActivity): string {
  const action = activity.action;
  const message = activity.message;
  if (action === 'deleted' || /^deleted\s/i.test(message)) return 'Deleted';
  if (action === 'moved' || /^moved\s/i.test(message)) return 'Moved';
  if (/^wrote\s/i.test(message)) return 'Wrote';
  if (action === 'created' || /^created\s/i.test(message)) return 'Created';
  if (action === 'edited' || /^(edit|edited)\s/i.test(message)) return 'Edit';
  return 'Write';
}

export function isMailTool(tool: string): boolean {
  const name = tool.trim();
  const lower = name.toLowerCase();
  return (
    name.includes('GoogleMail') ||
    name.includes('GoogleContacts') ||
    lower.includes('gmail') ||
    lower.includes('googlecontacts') ||
    lower.includes('google_contacts')
  );
}

// A word of a tool name: at its start, or bounded by "_" or the ends.
function holdsWord(name: string, words: string[]): boolean {
  return words.some((word) => name.startsWith(word) || new RegExp(`(^|_)${word}(_|$)`).test(name));
}

export function gmailActivityLabel(tool: string, message: string): string {
  const n = tool.trim().toLowerCase();
  if (n.includes('googlecontacts') || n.includes('google_contacts')) return 'Fetching Contact';
  if (
    n.startsWith('list') ||
    holdsWord(n, ['search']) ||
    /^(search|searched|searching)\b/i.test(message.trim())
  ) {
    return 'Searching';
  }
  if (holdsWord(n, ['create', 'edit', 'update'])) return 'Drafting';
  if (holdsWord(n, ['send'])) return 'Sending';
  if (holdsWord(n, ['read', 'get', 'fetch'])) return 'Fetching Message';
  return 'Fetching';
}

export function templateIndexOfText(text: string, count: number): number {
  if (count <= 1) return 0;
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(h) % count;
}

export function providerRuleOf(tool: string): ProviderRule | undefined {
  const name = tool.trim();
  const lower = name.toLowerCase();
  return externalProviderRules.find(
    (rule) =>
      rule.prefixes.some((prefix) => name.startsWith(prefix)) ||
      rule.substrings.some((part) => lower.includes(part)),
  );
}

export function toolRowIcon(tool: string): LineIconKey {
  const name = tool.trim();
  if (READ_TOOLS.has(name)) return 'read';
  if (WRITE_TOOLS.has(name)) return 'write';
  return 'zap';
}

export function searchRowIcon(tool: string): LineIconKey {
  const name = tool.trim();
  if (FOLDER_TOOLS.has(name)) return 'folder';
  if (name === 'web_search') return 'globe';
  return 'search';
}

const GENERIC_CHANGE_LABELS = new Set(['file', 'document', 'a file', 'a document']);
const isGenericChangeLabel = (label: string): boolean =>
  GENERIC_CHANGE_LABELS.has(label.trim().toLowerCase());

class RowBuilder {
  readonly rows: ActivityRow[] = [];
  private readonly seen = new Set<string>();
  private group: (Omit<ActivityRow, 'label'> & { items: string[] }) | undefined;

  add(
    iconKey: IconKey,
    raw: string,
    keyPart?: string,
    prefix?: string,
    tone?: 'deleted',
    emphasis?: boolean,
  ) {
    const text = raw.trim();
    if (text === '') return;
    const key = [
      iconKey,
      prefix ?? '',
      tone ?? '',
      emphasis ? 'emphasis' : '',
      keyPart ?? normalizeActivityText(text),
    ].join(':');
    if (this.seen.has(key)) return;
    this.seen.add(key);
    const open = this.group;
    if (
      open === undefined ||
      open.iconKey !== iconKey ||
      open.prefix !== prefix ||
      open.tone !== tone ||
      Boolean(open.emphasis) !== Boolean(emphasis)
    ) {
      this.close();
      this.group = { iconKey, prefix, tone, emphasis, items: [] };
    }
    (this.group as { items: string[] }).items.push(text);
  }

  close() {
    const open = this.group;
    this.group = undefined;
    if (open === undefined || open.items.length === 0) return;
    const row: ActivityRow = { label: open.items.join(', '), iconKey: open.iconKey };
    if (open.prefix !== undefined) row.prefix = open.prefix;
    if (open.emphasis) row.emphasis = true;
    if (open.tone !== undefined) row.tone = open.tone;
    this.rows.push(row);
  }
}

function addMailRow(rows: RowBuilder, tool: string, message: string) {
  const label = gmailActivityLabel(tool, message);
  chatStreamDiagnostic('activity_bubble_icon_resolution', {
    tool: tool === '' ? null : tool,
    iconKey: 'google',
    matchedBy: 'gmail-stream',
  });
  rows.add('google', label, `gmail:${label}`, 'Gmail', undefined, true);
}

function addToolCallRow(rows: RowBuilder, activity: LiveActivity, label: string) {
  const tool = toolName(activity);
  const message = activity.message;
  if (tool === '' || SEARCH_LIKE_TOOLS.has(tool)) {
    const query = searchQueryOfMessage(message);
    if (query !== '') {
      rows.add(searchRowIcon(tool), query, undefined, 'Searching');
      return;
    }
  }
  const deletedWord = /^deleted\s/i.exec(message.trim());
  if (tool === 'deletePath' || deletedWord) {
    const rest = deletedWord ? message.trim().slice(deletedWord[0].length).trim() : '';
    const text = rest || label;
    rows.add('deleted', text, `deleted:${normalizeActivityText(text)}`, 'Deleted', 'deleted');
    return;
  }
  if (isMailTool(tool)) {
    addMailRow(rows, tool, message);
    return;
  }
  const rule = providerRuleOf(tool);
  if (rule) {
    const template = providerLabelTemplates[
      templateIndexOfText(`${tool || message}:${message}`, 2)
    ] as string;
    chatStreamDiagnostic('activity_bubble_icon_resolution', { tool, iconKey: rule.icon, matchedBy: rule.id });
    rows.add(
      rule.icon,
      template.replace('{provider}', rule.provider),
      `external:${rule.id}`,
      undefined,
      undefined,
      true,
    );
    return;
  }
  rows.add(toolRowIcon(tool), label);
}

/** Rows of activities that already passed `visibleActivities`. */
export function buildActivityRows(activities: readonly LiveActivity[]): ActivityRow[] {
  const hasSpecificChange = activities.some(
    (activity) => activity.kind === 'file_change' && !isGenericChangeLabel(activityDisplayLabel(activity)),
  );
  const rows = new RowBuilder();
  for (const activity of activities) {
    const tool = toolName(activity);
    if (HIDDEN_TOOLS.has(tool)) continue;
    const label = activityDisplayLabel(activity);
    switch (activity.kind) {
      case 'warning':
        rows.add('murtavine', label);
        break;
      case 'reading':
        rows.add('read', label, normalizeActivityText(label), 'Read');
        break;
      case 'skill':
        rows.add('skill', label, normalizeActivityText(label), 'Skill');
        break;
      case 'file_change': {
        if (isGenericChangeLabel(label) && hasSpecificChange) break;
        const verb = fileChangeVerb(activity);
        const deleted = verb === 'Deleted';
        rows.add(
          deleted ? 'deleted' : 'write',
          label,
          `${verb.toLowerCase()}:${normalizeActivityText(label)}`,
          verb,
          deleted ? 'deleted' : undefined,
        );
        break;
      }
      case 'search':
        if (isMailTool(tool)) addMailRow(rows, tool, activity.message);
        else rows.add(searchRowIcon(tool), label, undefined, 'Searching');
        break;
      case 'tool_call':
        addToolCallRow(rows, activity, label);
        break;
      default:
        break;
    }
  }
  rows.close();
  return rows.rows;
}

// ------------------------------------------------------------ working line

const RETRY_COUNTDOWN = /^(.*?Retrying in )(\d+(?:\.\d+)?)( seconds?)(\.\.\. attempt \d+\/\d+\.)$/i;

interface Countdown {
  head: string;
  seconds: number;
  tail: string;
}

function countdownOf(activity: LiveActivity): Countdown | undefined {
  if (activity.kind !== 'warning' || activity.createdAtMs === undefined) return undefined;
  const match = RETRY_COUNTDOWN.exec(activity.message);
  if (!match) return undefined;
  const seconds = Number(match[2]);
  if (!Number.isFinite(seconds)) return undefined;
  return { head: match[1] as string, seconds, tail: match[4] as string };
}

function secondsLeft(countdown: Countdown, createdAtMs: number, nowMs: number): number {
  const elapsed = Math.max(0, (nowMs - createdAtMs) / 1000);
  return Math.max(0, Math.ceil(countdown.seconds - elapsed));
}

export function retryCountdownText(activity: LiveActivity, nowMs: number): string {
  const countdown = countdownOf(activity);
  if (!countdown) return activity.message;
  const left = secondsLeft(countdown, activity.createdAtMs as number, nowMs);
  return `${countdown.head}${left} ${left === 1 ? 'second' : 'seconds'}${countdown.tail}`;
}

/** Whether a later clock would still change some text: a countdown not yet at zero. */
export function countdownRunning(activities: readonly LiveActivity[], nowMs: number): boolean {
  return activities.some((activity) => {
    const countdown = countdownOf(activity);
    return countdown !== undefined && secondsLeft(countdown, activity.createdAtMs as number, nowMs) > 0;
  });
}

export function workingStatusText(activities: readonly LiveActivity[]): string {
  const visible = visibleActivities(activities);
  const last = visible[visible.length - 1];
  if (!last) return 'Searching in Murtavine';
  switch (last.kind) {
    case 'warning':
      return last.message;
    case 'reading':
      return 'Reading';
    case 'search':
      return 'Searching';
    case 'file_change':
      return last.action === 'deleted' ? 'Deleting file' : 'Writing file';
    default:
      return last.message.trim() || 'Using tool';
  }
}

/** The one "reading" activity a working message shows when only reads are known. */
export function readingActivityOf(reads: readonly ReadActivity[] | undefined): LiveActivity | undefined {
  const last = reads?.[reads.length - 1];
  if (!last) return undefined;
  return { kind: 'reading', message: `Read ${last.filename || last.path || last.message}` };
}

// -------------------------------------------------------------- edit card

export interface MergedFileChange extends FileChange {
  count: number;
}

const actionRank = (action: FileChangeAction): number => {
  const rank = fileChangeActionOrder.indexOf(action);
  return rank < 0 ? fileChangeActionOrder.length : rank;
};

export function mergeFileChanges(changes: readonly FileChange[]): MergedFileChange[] {
  const merged = new Map<string, MergedFileChange>();
  for (const change of changes) {
    const key = change.path || change.filename;
    const entry = merged.get(key);
    if (!entry) {
      merged.set(key, { ...change, count: 1 });
      continue;
    }
    entry.count += 1;
    if (actionRank(change.action) < actionRank(entry.action)) entry.action = change.action;
    entry.displayTitle ??= change.displayTitle;
    entry.sourcePath ??= change.sourcePath;
    entry.destinationPath ??= change.destinationPath;
    for (const key of ['displayTitle', 'sourcePath', 'destinationPath'] as const) {
      if (entry[key] === undefined) delete entry[key];
    }
  }
  return [...merged.values()];
}

const ACTION_VERBS: Record<FileChangeAction, string> = {
  deleted: 'Deleted',
  moved: 'Moved',
  created: 'Created',
  changed: 'Changed',
  edited: 'Edited',
};

export function editCardTitle(entries: readonly MergedFileChange[]): string {
  const n = entries.length;
  const actions = new Set(entries.map((entry) => entry.action));
  const only = entries[0]?.action ?? 'changed';
  const verb = actions.size > 1 ? 'Changed' : ACTION_VERBS[only];
  return `${verb} ${n} ${n === 1 ? 'file' : 'files'}`;
}

export function changeCardTitle(fileName: string, displayTitle?: string): string {
  const title = (displayTitle ?? '').trim();
  if (title !== '') return title;
  const parts = fileName.split('/').filter((part) => part !== '');
  const base = parts.length > 0 ? (parts[parts.length - 1] as string) : fileName;
  const dot = base.lastIndexOf('.');
  const stem = dot >= 0 ? base.slice(0, dot) : base;
  const words = stem
    .split(/[-_\s]+/)
    .filter((piece) => piece !== '')
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1));
  return words.length > 0 ? words.join(' ') : fileName;
}
