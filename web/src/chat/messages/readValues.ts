// How the view reads loosely typed service JSON.

export type JsonObject = Record<string, unknown>;

export const isObject = (value: unknown): value is JsonObject =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

export const objectOf = (value: unknown): JsonObject => (isObject(value) ? value : {});

export const trimmedString = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

/** A finite number, or a non-blank string that reads as one. */
export function numberOf(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : undefined;
  }
  return undefined;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

export const isUuid = (value: unknown): boolean => UUID.test(trimmedString(value));

/** The first argument that is non-empty after trimming, else the empty text. */
export function firstText(...values: unknown[]): string {
  for (const value of values) {
    const text = trimmedString(value);
    if (text !== '') return text;
  }
  return '';
}

/** The last non-empty "/" segment, or the whole text when there is none. */
export function lastPathSegment(path: string): string {
  const parts = path.split('/').filter((part) => part !== '');
  return parts.length > 0 ? (parts[parts.length - 1] as string) : path;
}
