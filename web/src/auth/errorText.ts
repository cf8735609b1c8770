import { formatAppError, mentionsUnreachableNative, SERVER_UNREACHABLE } from '../platform';

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object';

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
