import { MurtavineHttpError } from './httpService';

export const SERVER_UNREACHABLE = 'Server could not be reached';
const NO_MESSAGE = 'Workspace request failed.';

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object';

function messageOf(failure: unknown): string | undefined {
  if (failure instanceof Error) return failure.message;
  if (isRecord(failure) && typeof failure.message === 'string') return failure.message;
  return undefined;
}

/** A native failure that means the service could not be reached at all. */
export function mentionsUnreachableNative(text: string): boolean {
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
