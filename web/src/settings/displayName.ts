// The name the account panel's field starts at.
import type { CurrentUser } from '../auth';

export function nameFromEmail(email: string | null | undefined): string {
  if (!email) return '';
  const at = email.indexOf('@');
  const local = (at >= 0 ? email.slice(0, at) : email).trim();
  return local
    .split(/[._-]+/)
    .filter((piece) => piece !== '')
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1))
    .join(' ');
}

export function displayNameDefault(user: Pick<CurrentUser, 'email' | 'full_name'> | null): string {
  const fullName = user?.full_name?.trim() ?? '';
  if (fullName !== '') return fullName;
  return nameFromEmail(user?.email);
}
