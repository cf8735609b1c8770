// In a plain browser every service command becomes one REST request to the
// service. Each feature registers the rows of its own commands here; the
// desktop-only commands are refused without a request.
import { MurtavineHttpError, requestServiceJson } from './httpService';

export type CommandArgs = Record<string, unknown>;

export const UNSUPPORTED_COMMAND_PREFIX = 'Unsupported command for web runtime: ';

type Method = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

/** A command answered by one JSON request to the service. */
export interface BrowserRow {
  method: Method;
  path: (args: CommandArgs) => string;
  body?: (args: CommandArgs) => unknown;
  /** Rows of the session endpoints are sent without the bearer token. */
  noToken?: boolean;
  /** Sends the access token only when it is text; anything else gives no token. */
  textTokenOnly?: boolean;
  result?: (answer: unknown) => unknown;
  /** Answers a failure with this status as success without a value. */
  missingIsSuccess?: boolean;
}

/** A command that needs more than one JSON request (a form upload, a reshaped answer). */
export interface BrowserHandler {
  handle: (args: CommandArgs) => Promise<unknown>;
}

/** A desktop-only command: refused with this message. */
export interface BrowserRefusal {
  refused: string;
}

export type BrowserCommand = BrowserRow | BrowserHandler | BrowserRefusal;

const commands = new Map<string, BrowserCommand>();

/** Adds a feature's commands to the browser's table. */
export function registerBrowserCommands(table: Record<string, BrowserCommand>): void {
  for (const [name, command] of Object.entries(table)) commands.set(name, command);
}

/**
 * A feature's table, fetched on first use rather than with the page: nothing
 * drawn before the first command needs it, and the desktop never does.
 */
interface CommandSource {
  load: () => Promise<unknown>;
  loading: Promise<unknown> | null;
  loaded: boolean;
}

const sources: CommandSource[] = [];

/** Adds a loader whose module registers a feature's commands when it runs. */
export function registerBrowserCommandSource(load: () => Promise<unknown>): void {
  sources.push({ load, loading: null, loaded: false });
}

/** Runs every registered loader once; one that fails is tried again on the next call. */
export async function loadBrowserCommandSources(): Promise<void> {
  await Promise.all(
    sources.map((source) => {
      if (source.loaded) return undefined;
      source.loading ??= source.load().then(
        () => {
          source.loaded = true;
        },
        (error: unknown) => {
          source.loading = null;
          throw error;
        },
      );
      return source.loading;
    }),
  );
}

/** The names of all registered commands that a browser can serve. */
export function browserCommandNames(): string[] {
  return [...commands].filter(([, command]) => !('refused' in command)).map(([name]) => name);
}

/** An argument as text for a path; an absent one gives the empty text. */
export const raw = (value: unknown): string => (value === undefined || value === null ? '' : String(value));
export const enc = (value: unknown): string => encodeURIComponent(raw(value));

/** Builds a body from [serviceField, argumentName] pairs, leaving out absent arguments. */
export function fields(...pairs: Array<string | [string, string]>) {
  return (args: CommandArgs): Record<string, unknown> => {
    const body: Record<string, unknown> = {};
    for (const pair of pairs) {
      const [field, arg] = typeof pair === 'string' ? [pair, pair] : pair;
      if (args[arg] !== undefined) body[field] = args[arg];
    }
    return body;
  };
}

export const fixed = (path: string) => () => path;
export const payload = (name: string) => (args: CommandArgs) => args[name] ?? {};

export const tokenOf = (args: CommandArgs, textOnly = false): string => {
  const value = args.accessToken;
  if (textOnly) return typeof value === 'string' ? value : '';
  return value === undefined || value === null ? '' : String(value);
};

export interface FilePayload {
  name: string;
  bytes: number[];
  contentType: string;
}

export function asFilePayload(value: unknown): FilePayload | null {
  if (value === null || typeof value !== 'object') return null;
  const record = value as Record<string, unknown>;
  if (typeof record.name !== 'string' || record.name === '' || !Array.isArray(record.bytes)) return null;
  const contentType =
    typeof record.contentType === 'string' && record.contentType !== ''
      ? record.contentType
      : 'application/octet-stream';
  return { name: record.name, bytes: record.bytes as number[], contentType };
}

export const fileBlob = (file: FilePayload) =>
  new Blob([new Uint8Array(file.bytes)], { type: file.contentType });

async function sendRow(row: BrowserRow, args: CommandArgs): Promise<unknown> {
  const body = row.body?.(args);
  const options: Parameters<typeof requestServiceJson>[1] = { method: row.method };
  if (body !== undefined) options.body = JSON.stringify(body);
  if (!row.noToken) options.bearerToken = tokenOf(args, row.textTokenOnly === true);
  try {
    const answer = await requestServiceJson(row.path(args), options);
    return row.result ? row.result(answer) : answer;
  } catch (error) {
    if (row.missingIsSuccess && error instanceof MurtavineHttpError && error.httpStatus === 404) {
      return undefined;
    }
    throw error;
  }
}

export async function webCommandFallback(command: string, args: CommandArgs = {}): Promise<unknown> {
  if (sources.some((source) => !source.loaded)) await loadBrowserCommandSources();
  const entry = commands.get(command);
  if (entry === undefined) throw new Error(`${UNSUPPORTED_COMMAND_PREFIX}${command}`);
  if ('refused' in entry) throw new Error(entry.refused);
  if ('handle' in entry) return entry.handle(args);
  return sendRow(entry, args);
}
