// The administration screen's rules that do not need React.
import type { Notice } from '../components/Dialogs';
import type { EmailSetupForm } from './commands';
import type { AdminUser, WorkspaceEmailSetup } from './types';

export const ADMIN_CONTEXT_MISSING = 'Admin settings requires app outlet context.';
export const OWN_ROLE_TOOLTIP = 'You cannot change your own workspace role.';
export const DEFAULT_PROVIDER = 'resend';

const ADMIN_ROLES = new Set(['admin', 'super_admin']);

export const isAdministrator = (role: string | null | undefined): boolean =>
  typeof role === 'string' && ADMIN_ROLES.has(role);

export const ROLE_OPTIONS: ReadonlyArray<{ value: string; label: string }> = [
  { value: 'member', label: 'Member' },
  { value: 'admin', label: 'Admin' },
  { value: 'super_admin', label: 'Super admin' },
];

/** A role the screen does not know stays visible as its own option, never shown as another. */
export function roleOptions(role: string): ReadonlyArray<{ value: string; label: string }> {
  return ROLE_OPTIONS.some((option) => option.value === role)
    ? ROLE_OPTIONS
    : [...ROLE_OPTIONS, { value: role, label: role }];
}

export function adminNotice(errorText: string, successText: string): Notice | null {
  if (errorText !== '') return { kind: 'error', message: errorText };
  if (successText !== '') return { kind: 'success', message: successText };
  return null;
}

export const visibleUsers = (users: readonly AdminUser[], showDeactivated: boolean): AdminUser[] =>
  showDeactivated ? [...users] : users.filter((user) => user.is_active);

export const isManageable = (user: AdminUser, currentUserId: string | null): boolean =>
  user.can_manage && user.id !== currentUserId;

export const displayName = (user: AdminUser): string =>
  user.full_name !== null && user.full_name !== undefined && user.full_name !== ''
    ? user.full_name
    : user.email;

export const normalizeInviteEmail = (value: string): string => value.trim().toLowerCase();

export function normalizeEmailSetup(form: EmailSetupForm): EmailSetupForm {
  return {
    provider: form.provider,
    senderName: form.senderName.trim(),
    fromAddress: form.fromAddress.trim().toLowerCase(),
    apiKey: form.apiKey.trim(),
  };
}

/** A save always carries a key, so every field must hold text. */
export const canSaveEmailSetup = (form: EmailSetupForm, busy: boolean): boolean =>
  !busy && form.senderName.trim() !== '' && form.fromAddress.trim() !== '' && form.apiKey.trim() !== '';

export const canVerifyEmailSetup = (setup: WorkspaceEmailSetup | null, busy: boolean): boolean =>
  !busy && setup?.configured === true;

export const apiKeyPlaceholder = (setup: WorkspaceEmailSetup | null): string =>
  setup?.has_api_key === true ? 'Saved on server. Enter a new key to rotate it.' : 'Paste Resend API key';

// One formatter each: a fresh one per call (toLocaleString) costs too much on long tables.
let dateFormat: Intl.DateTimeFormat | null = null;
let dateTimeFormat: Intl.DateTimeFormat | null = null;

/** The service's time as a local date (or date and time); text that is no time is shown as it came. */
export function localDate(value: string, withTime = false): string {
  const time = new Date(value);
  if (Number.isNaN(time.getTime())) return value;
  const format = withTime
    ? (dateTimeFormat ??= new Intl.DateTimeFormat(undefined, { dateStyle: 'short', timeStyle: 'short' }))
    : (dateFormat ??= new Intl.DateTimeFormat(undefined, { dateStyle: 'short' }));
  return format.format(time);
}

export const replaceById = <T extends { id: string }>(list: readonly T[], next: T): T[] =>
  list.map((item) => (item.id === next.id ? next : item));
