import { describe, expect, it } from 'vitest';
import { formatAppError } from './errorText';
import { MurtavineHttpError } from './httpService';

describe('formatAppError', () => {
  it.each<[string, unknown, string]>([
    ['a plain text', 'Printing failed', 'Printing failed'],
    ['backend_error', { code: 'backend_error', message: 'boom', status: 500 }, 'Server Error: boom'],
    ['another code', { code: 'not_found', message: 'gone', status: 404 }, 'not_found: gone'],
    ['a browser error with a code', new MurtavineHttpError('c: m', 400, 'c'), 'c: m'],
    ['a message without code', new Error('plain'), 'plain'],
    [
      'native send failure',
      {
        code: 'backend_error',
        message: 'Murtavine request failed: error sending request for url (http://x/v1/health)',
        status: null,
      },
      'Server could not be reached',
    ],
    [
      'native health failure',
      { code: 'backend_error', message: 'Murtavine health check failed: refused', status: null },
      'Server could not be reached',
    ],
    ['an empty message', { code: 'x', message: '' }, 'Workspace request failed.'],
    ['no message', { code: 'x' }, 'Workspace request failed.'],
    ['null', null, 'Workspace request failed.'],
  ])('%s', (_name, failure, expected) => {
    expect(formatAppError(failure)).toBe(expected);
  });
});
