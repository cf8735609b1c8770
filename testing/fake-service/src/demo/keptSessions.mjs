// The refresh tokens a demo run issued, kept in a file of the user's choosing so that the next
// run takes them and the program's stored sign-in still works.
import { readFileSync, renameSync, writeFileSync } from 'node:fs';

const isPair = (entry) =>
  Array.isArray(entry) && entry.length === 2 && entry.every((part) => typeof part === 'string' && part !== '');

/** [token, e-mail] pairs; none when the file is missing or not ours. */
export function readKeptSessions(file) {
  try {
    const value = JSON.parse(readFileSync(file, 'utf8'));
    return Array.isArray(value) ? value.filter(isPair) : [];
  } catch {
    return [];
  }
}

export function writeKeptSessions(file, pairs) {
  const temporary = `${file}.tmp`;
  writeFileSync(temporary, `${JSON.stringify(pairs)}\n`, { mode: 0o600 });
  renameSync(temporary, file);
}
