import type { AuthResponse } from './authTypes';
import { onServerAddressChange, type RuntimeKey } from '../platform';

interface Entry {
  result?: { value: AuthResponse | null };
  inFlight?: Promise<AuthResponse | null>;
}

const entries = new Map<RuntimeKey, Entry>();

export function restoreEntry(key: RuntimeKey): Entry {
  let entry = entries.get(key);
  if (!entry) {
    entry = {};
    entries.set(key, entry);
  }
  return entry;
}

/** Forgets the finished restore result of a runtime so the next restore asks the server. */
export function dropRestoreResult(key: RuntimeKey): void {
  const entry = entries.get(key);
  if (entry) delete entry.result;
}

// A restore answered by one server says nothing about another.
onServerAddressChange(dropRestoreResult);

export function resetRestoreCacheForTests(): void {
  entries.clear();
}
