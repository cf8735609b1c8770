import { describe, expect, it } from 'vitest';
import { safeRedirectPath } from './redirect';

describe('safeRedirectPath', () => {
  it.each([
    ['/chat', '/chat'],
    ['/files?path=%2Fa#top', '/files?path=%2Fa#top'],
    ['/', '/'],
    ['', '/'],
    [null, '/'],
    ['chat', '/'],
    ['//evil.example/x', '/'],
    ['/\\evil.example', '/'],
    ['https://evil.example/', '/'],
    ['javascript:alert(1)', '/'],
    ['/\tfoo', '/'],
    [' /chat', '/'],
  ])('%j -> %j', (input, expected) => {
    expect(safeRedirectPath(input)).toBe(expected);
  });
});
