// Local storage may be missing or refuse writes (private windows, quota);
// reads then answer nothing and write failures are logged, never shown.

function store(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function readStorage(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch (error) {
    console.warn(`Unable to write local storage key ${key}.`, error);
  }
}

export function removeStorage(key: string): void {
  try {
    store()?.removeItem(key);
  } catch (error) {
    console.warn(`Unable to remove local storage key ${key}.`, error);
  }
}
