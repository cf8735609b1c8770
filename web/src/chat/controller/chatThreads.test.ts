import { describe, expect, it } from 'vitest';
import { emptyThread, keyForConversation } from './chatThreads';

describe('keyForConversation', () => {
  it.each([
    ['the recorded key', 'c1', { c1: 'local:1' }, {}, 'local:1'],
    [
      'a thread bound to it',
      'c1',
      {},
      { 'local:2': { ...emptyThread('local:2'), conversationId: 'c1' } },
      'local:2',
    ],
    ['else a fresh key', 'c1', {}, {}, 'conversation:c1'],
    ['"constructor" is no recorded key', 'constructor', {}, {}, 'conversation:constructor'],
    ['"__proto__" is no recorded key', '__proto__', {}, {}, 'conversation:__proto__'],
  ])('%s', (_name, id, recorded, threads, expected) => {
    expect(keyForConversation(id, recorded, threads)).toBe(expected);
  });
});
