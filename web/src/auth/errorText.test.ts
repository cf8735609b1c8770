import { describe, expect, it } from 'vitest';
import { extractErrorDetail, formatAppError, formatAuthError } from './errorText';
import { MurtavineHttpError } from '../platform/httpService';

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

describe('formatAuthError', () => {
  const FALLBACK = 'Fallback.';
  it.each<[string, unknown, string]>([
    ['blank', new Error('   '), FALLBACK],
    ['fetch failure', new TypeError('Failed to fetch'), 'Server could not be reached'],
    [
      'firefox network error',
      new TypeError('NetworkError when attempting to fetch resource.'),
      'Server could not be reached',
    ],
    ['webkit load failure', new TypeError('Load failed'), 'Server could not be reached'],
    [
      'wrong credentials',
      new MurtavineHttpError('invalid_credentials: Invalid Email or Password', 401, 'invalid_credentials'),
      'Invalid email or password.',
    ],
    ['JSON with detail', new Error('{"detail":" Invite key is not valid "}'), 'Invite key is not valid'],
    ['JSON inside text', 'Request failed: {"message":"quota reached"}', 'quota reached'],
    [
      'JSON with detail saying invalid credentials',
      new Error('{"detail":"invalid email or password"}'),
      'Invalid email or password.',
    ],
    ['JSON without detail or message', new Error('{"foo":1}'), FALLBACK],
    ['a list', new Error('[1,2]'), FALLBACK],
    [
      'anything else',
      { code: 'validation_failed', message: 'too short', status: 422 },
      'validation_failed: too short',
    ],
  ])('%s', (_name, failure, expected) => {
    expect(formatAuthError(failure, FALLBACK)).toBe(expected);
  });
});

describe('extractErrorDetail', () => {
  it.each<[string, string | undefined]>([
    ['', undefined],
    ['{"detail":"d","message":"m"}', 'd'],
    ['{"detail":"  ","message":" m "}', 'm'],
    ['prefix {"message":"m"}', 'm'],
    ['prefix {broken', undefined],
    ['no json', undefined],
  ])('%j', (text, expected) => {
    expect(extractErrorDetail(text)).toBe(expected);
  });
});
