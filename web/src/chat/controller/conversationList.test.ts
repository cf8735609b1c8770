import { describe, expect, it } from 'vitest';
import { placeholderTitle } from './conversationList';

describe('placeholderTitle', () => {
  it.each([
    ['blank', ' \n\t ', 'New chat'],
    ['white space runs', '  What   changed\n\nhere? ', 'What changed here?'],
    ['exactly 80 characters stay whole', 'x'.repeat(80), 'x'.repeat(80)],
    ['81 characters keep 77 and "..."', 'x'.repeat(81), `${'x'.repeat(77)}...`],
    [
      'a cut ending in blanks loses them before "..."',
      `${'x'.repeat(76)} \t\n ${'y'.repeat(9)}`,
      `${'x'.repeat(76)}...`,
    ],
  ])('%s', (_name, prompt, title) => {
    expect(placeholderTitle(prompt)).toBe(title);
  });
});
