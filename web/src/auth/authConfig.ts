// The service's sign-up rules as either runtime reports them, camel or snake case.
import type { AuthRuntimeConfig } from './authTypes';

export function normalizeAuthConfig(value: unknown): AuthRuntimeConfig {
  const record = value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  const pick = (camel: string, snake: string) =>
    record[camel] !== undefined && record[camel] !== null ? record[camel] : record[snake];
  const registration = pick('registrationEnabled', 'registration_enabled');
  const domains = pick('allowedRegistrationDomains', 'allowed_registration_domains');
  const knowledge = pick('knowledgeEventsEnabled', 'knowledge_events_enabled');
  return {
    registrationEnabled: typeof registration === 'boolean' ? registration : false,
    allowedRegistrationDomains: Array.isArray(domains)
      ? domains.filter((d): d is string => typeof d === 'string')
      : [],
    knowledgeEventsEnabled: typeof knowledge === 'boolean' ? knowledge : false,
  };
}
