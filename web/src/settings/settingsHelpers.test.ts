import { describe, expect, it } from 'vitest';
import { displayNameDefault } from './displayName';
import { tabForKey } from './PersonalConnectionsPanel';
import { googleScopeSummary, microsoftScopeSummary } from './scopeSummaries';
import type { AccountIntegrationStatus } from './integrationTypes';

describe('display-name default', () => {
  it.each([
    ['a stored name wins, trimmed', { email: 'a.b@x.test', full_name: '  Ada Lovelace ' }, 'Ada Lovelace'],
    [
      'blank stored name falls back to the e-mail',
      { email: 'first.last_name@x.test', full_name: '   ' },
      'First Last Name',
    ],
    [
      'runs of separators count once, empty pieces drop',
      { email: '.-ada__b--c.@x.test', full_name: null },
      'Ada B C',
    ],
    ['only the first letter changes', { email: 'mcDonald-iII@x.test', full_name: null }, 'McDonald III'],
    ['the local part is trimmed', { email: ' max @x.test', full_name: null }, 'Max'],
    ['local part up to the first at sign', { email: 'a@b@x.test', full_name: null }, 'A'],
    ['no e-mail, no name', { email: '', full_name: null }, ''],
  ])('%s', (_case, user, expected) => {
    expect(displayNameDefault(user)).toBe(expected);
  });

  it('is empty without a user', () => {
    expect(displayNameDefault(null)).toBe('');
  });
});

const withScopes = (scopes: string[]): AccountIntegrationStatus => ({
  connected: true,
  provider: 'x',
  scopes,
  has_refresh_token: false,
});

describe('scope summaries', () => {
  it.each([
    [
      'Google: full URLs and plain openid, unknown as received',
      googleScopeSummary(
        withScopes(['openid', 'https://www.googleapis.com/auth/drive', 'https://example.test/auth/other']),
      ),
      'OpenID identity, Drive access, https://example.test/auth/other',
    ],
    ['Google: a bare path is not a scope id', googleScopeSummary(withScopes(['/auth/drive'])), '/auth/drive'],
    ['Google: none', googleScopeSummary(withScopes([])), 'No Google scopes granted yet.'],
    ['Google: no status', googleScopeSummary(null), 'No Google scopes granted yet.'],
    [
      'Microsoft',
      microsoftScopeSummary(withScopes(['Mail.Send', 'offline_access'])),
      'Mail send, Offline access',
    ],
    ['Microsoft: none', microsoftScopeSummary(withScopes([])), 'No Outlook scopes granted yet.'],
    ['names of Object are no labels', microsoftScopeSummary(withScopes(['toString'])), 'toString'],
  ])('%s', (_case, summary, expected) => {
    expect(summary).toBe(expected);
  });
});

describe('personal connection tab keys', () => {
  it.each([
    ['End', 'google', 'outlook'],
    ['Home', 'outlook', 'google'],
    ['ArrowRight', 'outlook', 'google'],
    ['ArrowRight', 'google', 'outlook'],
    ['ArrowLeft', 'google', 'outlook'],
    ['ArrowLeft', 'outlook', 'google'],
    ['Tab', 'google', null],
    ['Enter', 'google', null],
    ['ArrowDown', 'google', null],
  ] as const)('%s on %s gives %s', (key, active, expected) => {
    expect(tabForKey(key, active)).toBe(expected);
  });
});
