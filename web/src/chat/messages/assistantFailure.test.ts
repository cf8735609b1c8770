import { describe, expect, it } from 'vitest';
import { formatAssistantFailure } from './assistantFailure';

describe('formatAssistantFailure', () => {
  it.each<[unknown, string]>([
    ['  ', 'There was an error trying to reach the AI server.'],
    [new Error('Provider returned error'), 'Upstream error'],
    [new Error('model is temporarily rate-limited upstream'), 'Upstream error'],
    [new Error('upstream said: rate limited'), 'Upstream error'],
    [new Error('response.failed'), 'There was an error trying to reach the AI server.'],
    [
      new Error('Chat stream ended before a final conversation'),
      'There was an error trying to reach the AI server.',
    ],
    [{ code: 'backend_error', message: 'x' }, 'Server Error: x'],
  ])('%j', (failure, expected) => {
    expect(formatAssistantFailure(failure)).toBe(expected);
  });
});
