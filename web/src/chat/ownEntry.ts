// Records keyed by service ids: an id such as "constructor" must not find an Object member.

/** The record's own value under the key, else undefined. */
export function ownEntry<T>(record: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.hasOwn(record, key) ? record[key] : undefined;
}
