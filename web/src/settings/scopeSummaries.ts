// The granted scopes of a connection in words.
import type { AccountIntegrationStatus } from './integrationTypes';

const GOOGLE_API = 'https://www.googleapis.com';

export const googleScopeLabels: Readonly<Record<string, string>> = {
  [`${GOOGLE_API}/auth/calendar.readonly`]: 'Calendar read',
  [`${GOOGLE_API}/auth/calendar.events`]: 'Calendar events',
  [`${GOOGLE_API}/auth/calendar`]: 'Calendar full access',
  [`${GOOGLE_API}/auth/gmail.modify`]: 'Gmail modify',
  [`${GOOGLE_API}/auth/gmail.readonly`]: 'Gmail read',
  [`${GOOGLE_API}/auth/gmail.compose`]: 'Gmail compose',
  [`${GOOGLE_API}/auth/gmail.settings.basic`]: 'Gmail settings',
  [`${GOOGLE_API}/auth/drive`]: 'Drive access',
  [`${GOOGLE_API}/auth/contacts.readonly`]: 'Contacts read',
  [`${GOOGLE_API}/auth/directory.readonly`]: 'Directory read',
  [`${GOOGLE_API}/auth/contacts.other.readonly`]: 'Other contacts read',
  [`${GOOGLE_API}/auth/userinfo.profile`]: 'Profile identity',
  [`${GOOGLE_API}/auth/userinfo.email`]: 'Email identity',
  openid: 'OpenID identity',
};

export const microsoftScopeLabels: Readonly<Record<string, string>> = {
  offline_access: 'Offline access',
  openid: 'OpenID identity',
  profile: 'Profile identity',
  'User.Read': 'Signed-in user profile',
  'Mail.ReadWrite': 'Mail read and write',
  'Mail.Send': 'Mail send',
  'Calendars.ReadWrite': 'Calendar read and write',
  'Files.ReadWrite': 'Files read and write',
};

function summary(
  status: AccountIntegrationStatus | null,
  labels: Readonly<Record<string, string>>,
  none: string,
): string {
  const scopes = status?.scopes;
  if (!Array.isArray(scopes) || scopes.length === 0) return none;
  return scopes.map((scope) => (Object.hasOwn(labels, scope) ? labels[scope] : scope)).join(', ');
}

export const googleScopeSummary = (status: AccountIntegrationStatus | null) =>
  summary(status, googleScopeLabels, 'No Google scopes granted yet.');

export const microsoftScopeSummary = (status: AccountIntegrationStatus | null) =>
  summary(status, microsoftScopeLabels, 'No Outlook scopes granted yet.');
