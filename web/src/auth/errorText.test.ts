import { describe, expect, it } from 'vitest';
import { extractErrorDetail, formatAuthError } from './errorText';
import { MurtavineHttpError } from '../platform';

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
