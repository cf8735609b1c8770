import { describe, expect, it, vi } from 'vitest';
import {
  CHAT_SCROLL_BEHAVIOR_KEY,
  readChatScrollBehavior,
  storeChatScrollBehavior,
} from '../chat/chatScrollBehavior';
import { pageOriginId } from '../platform/runtime';
import { normalizeDomains } from '../auth/useAuthController';
import { normalizeAuthConfig } from '../auth/authConfig';

describe('chat scroll behaviour', () => {
  it('reads a stored value, defaults otherwise and removes anything unknown', () => {
    expect(readChatScrollBehavior()).toBe('stream-in-view');
    storeChatScrollBehavior('snap-to-top');
    expect(readChatScrollBehavior()).toBe('snap-to-top');
    localStorage.setItem(CHAT_SCROLL_BEHAVIOR_KEY, 'sideways');
    expect(readChatScrollBehavior()).toBe('stream-in-view');
    expect(localStorage.getItem(CHAT_SCROLL_BEHAVIOR_KEY)).toBeNull();
  });
});

describe('normalizeAuthConfig', () => {
  it.each([
    [{}, false, [], false],
    [
      { registration_enabled: true, allowed_registration_domains: ['a'], knowledge_events_enabled: true },
      true,
      ['a'],
      true,
    ],
    [{ registrationEnabled: false, registration_enabled: true }, false, [], false],
    [{ registrationEnabled: null, registration_enabled: true }, true, [], false],
    [null, false, [], false],
  ])('%j', (input, registrationEnabled, allowedRegistrationDomains, knowledgeEventsEnabled) => {
    expect(normalizeAuthConfig(input)).toEqual({
      registrationEnabled,
      allowedRegistrationDomains,
      knowledgeEventsEnabled,
    });
  });

  it('lists registration domains once, trimmed and lower-cased, in first-seen order', () => {
    expect(normalizeDomains([' B.example ', 'a.example', 'b.EXAMPLE', '', '  '])).toEqual([
      'b.example',
      'a.example',
    ]);
  });
});

describe('pageOriginId', () => {
  // A fresh module graph stands for the next page load.
  async function nextPageLoad(): Promise<string> {
    vi.resetModules();
    return (await import('../platform/runtime')).pageOriginId;
  }

  it('is made once per page load and differs from one load to the next', async () => {
    expect(pageOriginId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    expect((await import('../platform/runtime')).pageOriginId).toBe(pageOriginId);
    const next = await nextPageLoad();
    expect(next).toMatch(/^[0-9a-f-]{36}$/);
    expect(next).not.toBe(pageOriginId);
  });

  it('comes from random bytes where randomUUID is missing', async () => {
    const getRandomValues = crypto.getRandomValues.bind(crypto);
    vi.stubGlobal('crypto', { getRandomValues });
    const first = await nextPageLoad();
    const second = await nextPageLoad();
    expect(first).toMatch(/^[0-9a-f]{32}$/);
    expect(second).toMatch(/^[0-9a-f]{32}$/);
    expect(second).not.toBe(first);
  });
});
