// Stored conversations and their items turned into the messages the chat
// view draws. Everything here is pure.
import type {
  ChatAttachmentRef,
  ChatConversation,
  ChatMessage,
  ChatScene,
  ChatSource,
  ChatViewMessage,
  FileChange,
  FileChangeAction,
  GeneratedPdfDraft,
  LiveActivity,
  LiveActivityKind,
  ReadActivity,
} from '../types';
import { chatStreamDiagnostic } from './diagnostics';
import {
  firstText,
  isObject,
  isUuid,
  lastPathSegment,
  numberOf,
  objectOf,
  trimmedString,
  type JsonObject,
} from './readValues';

export const LIVE_ACTIVITY_LIMIT = 12;
export const AI_SERVER_ERROR = 'There was an error trying to reach the AI server.';
export const INCOMPLETE_NOTE = 'Incomplete response recovered';

export function sceneOfText(text: string): ChatScene {
  const lower = text.toLowerCase();
  if (lower.includes('capital')) return 'future-capital';
  if (lower.includes('meeting') || lower.includes('note') || lower.includes('ops'))
    return 'portfolio-meeting';
  return 'portfolio';
}

/** The scene of the first user message, or of the title when there is none. */
export function sceneOfConversation(conversation: ChatConversation): ChatScene {
  const firstUser = conversation.messages.find((message) => message.role === 'user');
  return sceneOfText(firstUser ? firstUser.content : (conversation.title ?? ''));
}

const LINE_ENDS = /\r\n?/g;

export function normalizeMessageText(text: string): string {
  return text.replace(LINE_ENDS, '\n').replace(/^\s+/, '');
}

/** A chunk's line ends as "\n"; a final "\r" stays until the next chunk shows whether a "\n" follows it. */
function chunkLines(chunk: string): string {
  const held = chunk.endsWith('\r');
  const body = held ? chunk.slice(0, -1) : chunk;
  return body.replace(LINE_ENDS, '\n') + (held ? '\r' : '');
}

/**
 * The streamed text with a chunk added. `text` is what this function returned before, so it is
 * normalised already: only the chunk is, and a long answer is not read again on every chunk.
 * `textEnd`, its last character, spares reading it (which would copy the joined text whole).
 */
export function joinStreamChunks(text: string, chunk: string, textEnd?: string): string {
  if (text === '') return chunkLines(chunk).replace(/^\s+/, '');
  if (chunk === '') return text;
  let last = textEnd ?? (text[text.length - 1] as string);
  let head = text;
  if (last === '\r') {
    head = `${text.slice(0, -1)}\n`;
    last = '\n';
    if (chunk.startsWith('\n')) chunk = chunk.slice(1);
    if (chunk === '') return head;
  }
  const first = chunk[0] as string;
  const sentenceBreak = /[.!?)]/.test(last) && /[A-Z0-9]/.test(first);
  const wordBreak = /[a-z]/.test(last) && /[A-Z]/.test(first);
  const needsBreak = !/\s/.test(last) && !/\s/.test(first) && (sentenceBreak || wordBreak);
  return (needsBreak ? `${head}\n` : head) + chunkLines(chunk);
}

const UPSTREAM_FAILURES = [
  'provider returned error',
  'temporarily rate-limited upstream',
  'temporarily rate limited upstream',
];
const STREAM_FAILURES = [
  'response.failed',
  'responseerror',
  'stream closed with reason',
  'internal stream ended unexpectedly',
  'assistant stream stopped before completion',
  'chat stream ended before a final conversation',
];

/** The one mapping from a raw assistant failure to the text the user sees. */
export function friendlyAssistantError(detail: string): string {
  const text = detail.trim();
  if (text === '') return AI_SERVER_ERROR;
  const lower = text.toLowerCase();
  if (
    UPSTREAM_FAILURES.some((needle) => lower.includes(needle)) ||
    (lower.includes('upstream') && (lower.includes('rate-limit') || lower.includes('rate limited')))
  ) {
    return 'Upstream error';
  }
  if (STREAM_FAILURES.some((needle) => lower.includes(needle))) return AI_SERVER_ERROR;
  return text;
}

export function displayFileName(name: string, path: string): string | undefined {
  const trimmedName = name.trim();
  if (trimmedName !== '' && !isUuid(trimmedName)) return trimmedName;
  const trimmedPath = path.trim();
  if (trimmedPath !== '' && !isUuid(trimmedPath)) return lastPathSegment(trimmedPath);
  return undefined;
}

// ---------------------------------------------------------------- citations

const URL_KEYS = ['url', 'href', 'link', 'uri', 'source_url', 'sourceUrl'];
const REDIRECT_PARAMETERS = ['uddg', 'rut', 'url'];
// Any absolute base serves to read a relative redirect path.
const REDIRECT_BASE = 'https://redirect.invalid/';

// "scheme://host" with a plain dotted name and no port, user or IPv4-like
// ending: the URL parser accepts every such text, so it need not run.
// eslint-disable-next-line no-control-regex -- controls end the URL text
const SIMPLE_WEB_URL = /^https?:\/\/([a-z0-9-]+(?:\.[a-z0-9-]+)*)(?:[/?#][^\x00-\x20]*)?$/i;

function plainlyWebUrl(text: string): boolean {
  const match = SIMPLE_WEB_URL.exec(text);
  if (!match) return false;
  const host = (match[1] as string).toLowerCase();
  if (host.includes('xn--')) return false;
  const last = host.slice(host.lastIndexOf('.') + 1);
  return !/^\d+$/.test(last) && !/^0x[0-9a-f]*$/.test(last);
}

function absoluteWebUrl(text: string): boolean {
  if (plainlyWebUrl(text)) return true;
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    return false;
  }
  return (parsed.protocol === 'http:' || parsed.protocol === 'https:') && parsed.hostname !== '';
}

// Cheap shapes tested before the URL parser: most strings of a citation are
// plain text, and parsing each one would make long chats slow to open. The
// parser drops tabs and line breaks anywhere and controls at the ends, so the
// tests look at the text the same way.
const IGNORED_BY_PARSER = /[\t\n\r]/g;
// eslint-disable-next-line no-control-regex -- see above
const HAS_CONTROLS = /[\x00-\x1f]/;
// eslint-disable-next-line no-control-regex -- the URL parser's own trimming
const OUTER_CONTROLS = /^[\x00-\x20]+|[\x00-\x20]+$/g;
const WEB_SCHEME = /^https?:/i;
const MAYBE_REDIRECT = /l[/\\][^?]*\?.*=/s;
const PLAIN_REDIRECT = /^\/l\/\?([^#]*)/;

const formDecode = (text: string): string => decodeURIComponent(text.replace(/\+/g, ' '));

// Reads a query as URLSearchParams does, without its cost for the common case;
// a text the fast decoder refuses goes to URLSearchParams itself.
function plainQuery(search: string): Pick<URLSearchParams, 'get'> {
  const values = new Map<string, string>();
  try {
    for (const pair of search.split('&')) {
      if (pair === '') continue;
      const equals = pair.indexOf('=');
      const name = formDecode(equals < 0 ? pair : pair.slice(0, equals));
      if (!values.has(name)) values.set(name, equals < 0 ? '' : formDecode(pair.slice(equals + 1)));
    }
  } catch {
    return new URLSearchParams(search);
  }
  return { get: (name: string) => values.get(name) ?? null };
}

/** The web URL a citation value stands for, unwrapping search-engine redirects. */
export function webUrlOf(value: unknown): string | undefined {
  const text = trimmedString(value);
  if (text === '') return undefined;
  const seen = HAS_CONTROLS.test(text)
    ? text.replace(IGNORED_BY_PARSER, '').replace(OUTER_CONTROLS, '')
    : text;
  if (WEB_SCHEME.test(seen)) {
    if (absoluteWebUrl(text)) return text;
  } else if (!MAYBE_REDIRECT.test(seen)) {
    return undefined;
  }
  let query: Pick<URLSearchParams, 'get'>;
  const plain = PLAIN_REDIRECT.exec(seen);
  if (plain) {
    // The usual "/l/?..." needs no resolving; its query reads the same.
    query = plainQuery(plain[1] as string);
  } else {
    let parsed: URL;
    try {
      parsed = new URL(text, REDIRECT_BASE);
    } catch {
      return undefined;
    }
    if (!parsed.pathname.startsWith('/l/')) return undefined;
    query = parsed.searchParams;
  }
  for (const name of REDIRECT_PARAMETERS) {
    const target = trimmedString(query.get(name));
    if (target !== '' && absoluteWebUrl(target)) return target;
  }
  return undefined;
}

// Service JSON can nest without bound; the walk keeps its own stack so that
// depth cannot overflow the call stack.
function firstWebUrlInside(root: unknown): string | undefined {
  const pending: unknown[] = [root];
  while (pending.length > 0) {
    const value = pending.pop();
    if (typeof value === 'string') {
      const url = webUrlOf(value);
      if (url !== undefined) return url;
    } else if (Array.isArray(value)) {
      for (let i = value.length - 1; i >= 0; i -= 1) pending.push(value[i]);
    } else if (isObject(value)) {
      const children = Object.values(value);
      for (let i = children.length - 1; i >= 0; i -= 1) pending.push(children[i]);
    }
  }
  return undefined;
}

const optional = (text: string | undefined): string | undefined => (text ? text : undefined);

export function toChatSource(citation: unknown, position: number): ChatSource {
  const record = objectOf(citation);
  const document = objectOf(record.document);
  const locator = objectOf(record.locator);
  const n = numberOf(record.index) ?? position + 1;
  let url: string | undefined;
  for (const key of URL_KEYS) {
    url = webUrlOf(record[key]);
    if (url !== undefined) break;
  }
  url ??= firstWebUrlInside(citation);
  const path =
    firstText(
      document.path,
      record.path,
      document.absolute_path,
      record.absolute_path,
      document.id,
      record.document_id,
    ) ||
    url ||
    `citation-${n}`;
  const type = trimmedString(record.type);
  const kind =
    type === 'web_search_result' || url !== undefined
      ? 'web_search_result'
      : type === 'murtavine_document'
        ? 'murtavine_document'
        : 'unknown';
  const source: ChatSource = {
    id: firstText(document.id, record.document_id) || url || `${path}-${n}`,
    kind,
    path,
    title: firstText(document.title, record.title, document.path, record.path) || url || `Citation ${n}`,
    content: firstText(locator.quote, record.quote, record.snippet),
    citationIndex: n,
  };
  const absolutePath = optional(firstText(document.absolute_path, record.absolute_path));
  const documentId = optional(firstText(document.id, record.document_id));
  const lineNumber = numberOf(locator.line_start) ?? numberOf(record.line_start);
  const lineEnd = numberOf(locator.line_end) ?? numberOf(record.line_end);
  const quote = optional(firstText(locator.quote, record.quote));
  if (absolutePath !== undefined) source.absolutePath = absolutePath;
  if (documentId !== undefined) source.documentId = documentId;
  if (lineNumber !== undefined) source.lineNumber = lineNumber;
  if (lineEnd !== undefined) source.lineEnd = lineEnd;
  if (quote !== undefined) source.quote = quote;
  if (url !== undefined) source.url = url;
  return source;
}

// ------------------------------------------------------------ tool labels

const GOOGLE_VERB = /^(list|search|read|create|send|edit|update|delete|get)Google/;
const MICROSOFT_VERB = /^(list|read|create|send|update|delete|get)Microsoft/;
const SEARCH_FAMILY = new Set([
  'searchDocuments',
  'listDirectory',
  'listTree',
  'readDocument',
  'readDocumentByPath',
]);
const UPDATE_FAMILY = new Set([
  'createDocument',
  'replaceDocument',
  'editDocument',
  'createDirectory',
  'copyPath',
  'movePath',
  'deletePath',
]);

export function toolFamilyLabel(tool: string): string {
  if (tool.includes('GoogleDrive')) return 'Google Drive';
  if (tool.includes('GoogleMail')) return 'Gmail';
  if (tool.includes('GoogleCalendar')) return 'Google Calendar';
  if (tool.includes('GoogleContacts')) return 'Google Contacts';
  if (GOOGLE_VERB.test(tool)) return 'Google';
  if (MICROSOFT_VERB.test(tool)) return 'Microsoft';
  if (/^(searchNotion|readNotion|appendNotion)/.test(tool)) return 'Notion';
  if (tool === 'web_search') return 'Searching the web';
  if (SEARCH_FAMILY.has(tool)) return 'Searching';
  if (UPDATE_FAMILY.has(tool)) return 'Updating files';
  return 'Using tool';
}

export function toolActivityLabel(
  tool: unknown,
  message: unknown,
  path?: unknown,
  sourcePath?: unknown,
  destinationPath?: unknown,
): string {
  const name = trimmedString(tool);
  const text = trimmedString(message);
  if (name === '') return text;
  const placeholder = text === '' || text === name || text === 'Murtavine';
  if (name === 'searchDocuments') {
    if (/^lookup\b/i.test(text)) return text.replace(/^lookup/i, 'Searching');
    const searched = /^searched murtavine for:/i.exec(text);
    if (searched) {
      const rest = text.slice(searched[0].length).trim();
      return rest === '' ? 'Searching' : `Searching for ${rest}`;
    }
  } else if ((name === 'listDirectory' || name === 'listTree') && placeholder) {
    const where = firstText(path, destinationPath, sourcePath);
    return where === '' ? 'Searching files' : `Searching ${where}`;
  } else if (name === 'createDirectory' && (text === '' || text === name)) {
    const where = firstText(path, destinationPath);
    return where === '' ? 'Created folder' : `Created ${where}`;
  } else if (name === 'copyPath' && placeholder) {
    const where = firstText(destinationPath, path, sourcePath);
    return where === '' ? 'Copied item' : `Copied ${where}`;
  } else if (name === 'deletePath' && placeholder) {
    const where = firstText(path, sourcePath, destinationPath);
    return where === '' ? 'Deleted item' : `Deleted ${where}`;
  }
  return text === name ? toolFamilyLabel(name) : text;
}

const KEPT_KINDS = new Set<LiveActivityKind>([
  'thinking',
  'warning',
  'reading',
  'tool_call',
  'search',
  'skill',
  'file_change',
  'system',
]);

export function liveActivityKind(activity: unknown): LiveActivityKind {
  const name = trimmedString(activity).toLowerCase();
  if (KEPT_KINDS.has(name as LiveActivityKind)) return name as LiveActivityKind;
  if (name === 'web_search') return 'search';
  if (name === 'writing') return 'file_change';
  return 'activity';
}

export function appendLiveActivity(
  rows: LiveActivity[] | undefined,
  row: LiveActivity | undefined,
): LiveActivity[] {
  const list = rows ?? [];
  if (row === undefined) return list;
  const message = row.message.trim();
  if (message === '') return list;
  const last = list[list.length - 1];
  if (last !== undefined && last.kind === row.kind && last.message.trim() === message) return list;
  return [...list, { ...row, message }].slice(-LIVE_ACTIVITY_LIMIT);
}

// ------------------------------------------------------- stored messages

const CHANGE_ACTIONS = new Set<FileChangeAction>(['created', 'edited', 'moved', 'deleted']);
const READ_TOOLS = new Set(['readDocument', 'readDocumentByPath']);

function readActivityOf(item: JsonObject, message: string, count: number | undefined): ReadActivity {
  const path = trimmedString(item.path);
  const read: ReadActivity = { message };
  if (count !== undefined) read.count = count;
  if (path !== '') read.path = path;
  const filename = displayFileName(trimmedString(item.filename), path);
  if (filename !== undefined) read.filename = filename;
  return read;
}

function fileChangeOf(item: JsonObject): FileChange | undefined {
  const path = firstText(item.path, item.destination_path);
  if (path === '') return undefined;
  const action = trimmedString(item.action);
  const change: FileChange = {
    action: CHANGE_ACTIONS.has(action as FileChangeAction) ? (action as FileChangeAction) : 'changed',
    path,
    filename: firstText(item.filename) || lastPathSegment(path),
  };
  const extras: [keyof FileChange, string][] = [
    ['displayTitle', firstText(item.title, item.display_title)],
    ['sourcePath', trimmedString(item.source_path)],
    ['destinationPath', trimmedString(item.destination_path)],
    ['type', firstText(item.kind, item.entity_type)],
    ['contentType', trimmedString(item.content_type)],
  ];
  for (const [key, value] of extras) if (value !== '') (change as unknown as JsonObject)[key] = value;
  return change;
}

const LIVE_TYPES: Record<string, LiveActivityKind> = {
  search: 'search',
  skill: 'skill',
  tool: 'tool_call',
  tool_call: 'tool_call',
};

interface ItemRows {
  fileReadCount?: number;
  readActivities?: ReadActivity[];
  fileChanges?: FileChange[];
  liveActivities?: LiveActivity[];
}

const nonEmpty = <T>(list: T[]): T[] | undefined => (list.length > 0 ? list : undefined);

function rowsOfActivities(items: unknown[]): ItemRows {
  const reads: ReadActivity[] = [];
  const changes: FileChange[] = [];
  const live: LiveActivity[] = [];
  for (const entry of items) {
    if (!isObject(entry)) continue;
    const type = trimmedString(entry.type);
    if (type === 'file_read') {
      reads.push(readActivityOf(entry, trimmedString(entry.message) || 'Read file.', numberOf(entry.count)));
      continue;
    }
    if (type === 'file_change') {
      const change = fileChangeOf(entry);
      if (change) changes.push(change);
      continue;
    }
    const liveType = entry.type === undefined || entry.type === null ? trimmedString(entry.activity) : type;
    const kind = Object.hasOwn(LIVE_TYPES, liveType) ? LIVE_TYPES[liveType] : undefined;
    const message = trimmedString(entry.message);
    if (kind === undefined || message === '') continue;
    const tool = trimmedString(entry.tool);
    const row: LiveActivity = {
      kind,
      message: toolActivityLabel(tool, message, entry.path, entry.source_path, entry.destination_path),
    };
    if (tool !== '') row.tool = tool;
    if (kind === 'tool_call') {
      chatStreamDiagnostic('conversation_tool_activity_loaded', {
        source: 'message.activities',
        type: liveType,
        tool: tool === '' ? null : tool,
        message: row.message,
      });
    }
    live.push(row);
  }
  return {
    fileReadCount: reads.length > 0 ? reads.length : undefined,
    readActivities: nonEmpty(reads),
    fileChanges: nonEmpty(changes),
    liveActivities: nonEmpty(live),
  };
}

function rowsOfSummaries(items: unknown[]): ItemRows {
  const reads: ReadActivity[] = [];
  const changes: FileChange[] = [];
  let readToolCount = 0;
  items.forEach((entry, index) => {
    if (!isObject(entry)) return;
    const type = trimmedString(entry.type);
    const summary = trimmedString(entry.summary);
    if (type === 'file_read') {
      const position = index + 1;
      reads.push(readActivityOf(entry, summary || `read file: ${position}`, position));
    } else if (type === 'file_change') {
      const change = fileChangeOf(entry);
      if (change) changes.push(change);
    }
    if (READ_TOOLS.has(trimmedString(entry.tool)) && summary.toLowerCase().startsWith('read '))
      readToolCount += 1;
  });
  const count = reads.length > 0 ? reads.length : readToolCount;
  return {
    fileReadCount: count > 0 ? count : undefined,
    readActivities: nonEmpty(reads),
    fileChanges: nonEmpty(changes),
  };
}

const VIEW_ROLES = new Set(['user', 'assistant', 'system']);

function readyAttachments(list: ChatAttachmentRef[] | null | undefined): ChatAttachmentRef[] | undefined {
  if (!Array.isArray(list) || list.length === 0) return undefined;
  return list.filter((item) => isObject(item) && item.status === 'ready');
}

function viewMessageOf(message: ChatMessage, scene: ChatScene): ChatViewMessage {
  const view: ChatViewMessage = {
    id: message.id,
    role: message.role as ChatViewMessage['role'],
    text: '',
  };
  const content = typeof message.content === 'string' ? message.content : '';
  if (message.completion_status === 'incomplete') {
    view.text = normalizeMessageText(content);
    view.statusNote = INCOMPLETE_NOTE;
  } else if (typeof message.error_details === 'string' && message.error_details !== '') {
    view.text = friendlyAssistantError(message.error_details);
  } else {
    view.text = normalizeMessageText(content);
  }
  const attachments = readyAttachments(message.attachments);
  if (attachments !== undefined) view.attachments = attachments;
  view.scene = scene;
  if (Array.isArray(message.citations) && message.citations.length > 0) {
    view.sources = message.citations.map((citation, position) => toChatSource(citation, position));
  }
  const fromActivities = Array.isArray(message.activities) ? rowsOfActivities(message.activities) : {};
  const fromSummaries = Array.isArray(message.tool_call_summaries)
    ? rowsOfSummaries(message.tool_call_summaries)
    : {};
  const fileReadCount = fromActivities.fileReadCount ?? fromSummaries.fileReadCount;
  const readActivities = fromActivities.readActivities ?? fromSummaries.readActivities;
  const fileChanges = fromActivities.fileChanges ?? fromSummaries.fileChanges;
  if (fileReadCount !== undefined) view.fileReadCount = fileReadCount;
  if (readActivities !== undefined) view.readActivities = readActivities;
  if (fileChanges !== undefined) view.fileChanges = fileChanges;
  if (fromActivities.liveActivities !== undefined) view.liveActivities = fromActivities.liveActivities;
  if (Array.isArray(message.generated_documents)) {
    view.generatedDocuments = message.generated_documents.filter(
      (item): item is GeneratedPdfDraft => !(isObject(item) && trimmedString(item.type) === 'email_draft'),
    );
  }
  if (message.feedback === 'up' || message.feedback === 'down' || message.feedback === null) {
    view.feedback = message.feedback;
  }
  return view;
}

export function toChatViewMessages(conversation: ChatConversation, scene: ChatScene): ChatViewMessage[] {
  const views: ChatViewMessage[] = [];
  for (const message of conversation.messages) {
    if (!VIEW_ROLES.has(message.role)) continue;
    if (message.role === 'user' && (typeof message.content !== 'string' || message.content.trim() === '')) {
      continue;
    }
    views.push(viewMessageOf(message, scene));
  }
  return views;
}
