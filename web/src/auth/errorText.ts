import { MurtavineHttpError } from '../platform/httpService';

export const SERVER_UNREACHABLE = 'Server could not be reached';
const NO_MESSAGE = 'Workspace request failed.';

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object';

function messageOf(failure: unknown): string | undefined {
  if (failure instanceof Error) return failure.message;
  if (isRecord(failure) && typeof failure.message === 'string') return failure.message;
  return undefined;
}

function mentionsUnreachableNative(text: string): boolean {
  const lower = text.toLowerCase();
  return lower.includes('murtavine health check failed') || lower.includes('error sending request for url');
}

/** The one line that every screen shows for a failure. */
export function formatAppError(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  const message = messageOf(failure);
  if (message === undefined || message === '') return NO_MESSAGE;
  if (mentionsUnreachableNative(message)) return SERVER_UNREACHABLE;
  // A browser error with a service code already reads "{code}: {message}".
  if (failure instanceof MurtavineHttpError) return message;
  const code = isRecord(failure) && typeof failure.code === 'string' ? failure.code : '';
  if (code !== '') {
    return `${code === 'backend_error' ? 'Server Error' : code}: ${message}`;
  }
  return message;
}

function detailOrMessage(value: unknown): string | undefined {
  if (!isRecord(value) || Array.isArray(value)) return undefined;
  for (const key of ['detail', 'message']) {
    const candidate = value[key];
    if (typeof candidate === 'string' && candidate.trim() !== '') return candidate.trim();
  }
  return undefined;
}

function tryParse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function extractErrorDetail(text: string): string | undefined {
  if (text === '') return undefined;
  const whole = detailOrMessage(tryParse(text));
  if (whole !== undefined) return whole;
  const brace = text.indexOf('{');
  if (brace >= 0) return detailOrMessage(tryParse(text.slice(brace)));
  return undefined;
}

/** The error line of the connect, sign-in and registration forms. */
export function formatAuthError(failure: unknown, fallback: string): string {
  let text = formatAppError(failure).trim();
  const detail = extractErrorDetail(text);
  if (detail !== undefined) text = detail.trim();
  if (text === '') return fallback;
  const lower = text.toLowerCase();
  if (lower === 'failed to fetch' || lower.includes('networkerror') || mentionsUnreachableNative(text)) {
    return SERVER_UNREACHABLE;
  }
  // WebKit words a failed fetch "Load failed".
  if (lower === 'load failed') return SERVER_UNREACHABLE;
  if (lower.includes('invalid email or password')) return 'Invalid email or password.';
  if (text.startsWith('{') || text.startsWith('[')) return fallback;
  return text;
}
