import { serviceApiBase } from './serverAddress';

export class MurtavineHttpError extends Error {
  readonly code: string | undefined;
  readonly httpStatus: number;

  constructor(message: string, httpStatus: number, code?: string) {
    super(message);
    this.name = 'MurtavineHttpError';
    this.code = code;
    this.httpStatus = httpStatus;
  }
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
// A blank message tells the user nothing; the body text serves better then.
const usableText = (value: unknown): string | undefined =>
  typeof value === 'string' && value.trim() !== '' ? value : undefined;

export function parseHttpError(body: string, status: number): MurtavineHttpError {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    parsed = undefined;
  }
  if (isRecord(parsed)) {
    const error = isRecord(parsed.error) ? parsed.error : undefined;
    const detail = parsed.detail;
    const code = text(error?.code) ?? (isRecord(detail) ? text(detail.code) : undefined);
    const message =
      usableText(error?.message) ??
      (isRecord(detail) ? usableText(detail.message) : undefined) ??
      usableText(detail);
    if (message !== undefined && code !== undefined) {
      return new MurtavineHttpError(`${code}: ${message}`, status, code);
    }
    if (message !== undefined) {
      return new MurtavineHttpError(message, status);
    }
  }
  const trimmed = body.trim();
  return new MurtavineHttpError(trimmed !== '' ? trimmed : `Murtavine request failed (${status}).`, status);
}

export interface ServiceRequestOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  bearerToken?: string;
}

async function readAnswer<T>(response: Response): Promise<T | undefined> {
  const body = await response.text();
  if (response.status < 200 || response.status > 299) {
    throw parseHttpError(body, response.status);
  }
  if (body.trim() === '') return undefined;
  return JSON.parse(body) as T;
}

export async function requestServiceJson<T = unknown>(
  path: string,
  options: ServiceRequestOptions = {},
): Promise<T | undefined> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json', ...options.headers };
  if (typeof options.bearerToken === 'string' && options.bearerToken !== '') {
    headers.Authorization = `Bearer ${options.bearerToken}`;
  }
  const init: RequestInit = { method: options.method ?? 'GET', headers };
  if (options.body !== undefined) init.body = options.body;
  const response = await fetch(`${serviceApiBase()}${path}`, init);
  return readAnswer<T>(response);
}

export async function uploadServiceForm<T = unknown>(
  path: string,
  form: FormData,
  bearerToken: string,
): Promise<T | undefined> {
  const headers: Record<string, string> = {};
  if (bearerToken !== '') headers.Authorization = `Bearer ${bearerToken}`;
  const response = await fetch(`${serviceApiBase()}${path}`, { method: 'POST', headers, body: form });
  return readAnswer<T>(response);
}

/** Percent-encodes a document path segment by segment, keeping inner empty segments. */
export function encodeDocumentPath(path: string): string {
  return path
    .trim()
    .replace(/^\/+/, '')
    .split('/')
    .map((segment) => encodeURIComponent(segment))
    .join('/');
}
