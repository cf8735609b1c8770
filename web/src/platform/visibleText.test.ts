import { describe, expect, it } from 'vitest';
import { visibleName } from './visibleText';

describe('visibleName', () => {
  it.each([
    ['report.pdf', 'report.pdf'],
    ['\u202Egnp.exe', '\\u202Egnp.exe'],
    ['a\u202Ab\u202Bc\u202Cd\u202De', 'a\\u202Ab\\u202Bc\\u202Cd\\u202De'],
    ['\u2066x\u2067y\u2068z\u2069', '\\u2066x\\u2067y\\u2068z\\u2069'],
    ['mark\u200E\u200F\u061C', 'mark\\u200E\\u200F\\u061C'],
    ['line\nbreak\r\ttab\u0000', 'line\\u000Abreak\\u000D\\u0009tab\\u0000'],
    ['esc\u001B del\u007F c1\u0085\u009F', 'esc\\u001B del\\u007F c1\\u0085\\u009F'],
    // Letters of right-to-left scripts and other marks stay as they are.
    ['\u05E9\u05DC\u05D5\u05DD.txt', '\u05E9\u05DC\u05D5\u05DD.txt'],
    ['caf\u00E9 \u{1F600}\u200D.md', 'caf\u00E9 \u{1F600}\u200D.md'],
  ])('%j is drawn as %j', (name, shown) => {
    expect(visibleName(name)).toBe(shown);
  });
});
