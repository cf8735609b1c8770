/**
 * A "redirect" query value is followed only when it is a path inside this
 * application; anything that could leave it (a scheme, "//host", a
 * backslash that browsers read as a slash, control characters) gives "/".
 */
export function safeRedirectPath(value: string | null | undefined): string {
  if (typeof value !== 'string' || value === '') return '/';
  if (!value.startsWith('/') || value.startsWith('//')) return '/';
  if (value.includes('\\')) return '/';
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f]/.test(value)) return '/';
  return value;
}
