// A save refused because the document moved on: the desktop's error record,
// the browser's MurtavineHttpError (httpStatus), or any failure whose text
// names the code.

const STALE_CODE = 'stale_revision';
const CONFLICT_STATUS = 409;

function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  if (failure !== null && typeof failure === 'object') {
    const message = (failure as Record<string, unknown>).message;
    if (typeof message === 'string') return message;
  }
  return String(failure);
}

export function isStaleRevisionError(failure: unknown): boolean {
  if (failure !== null && typeof failure === 'object') {
    const record = failure as Record<string, unknown>;
    if (record.code === STALE_CODE) return true;
    if (record.status === CONFLICT_STATUS || record.httpStatus === CONFLICT_STATUS) return true;
  }
  return failureText(failure).includes(STALE_CODE);
}

/** The text a status line shows for a failure, else the fallback. */
export function failureMessage(failure: unknown, fallback: string): string {
  if (typeof failure === 'string') return failure !== '' ? failure : fallback;
  if (failure !== null && typeof failure === 'object') {
    const message = (failure as Record<string, unknown>).message;
    if (typeof message === 'string' && message !== '') return message;
  }
  return fallback;
}
