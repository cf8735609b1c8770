import { vi } from 'vitest';
import type { ChatViewContext } from './ChatView';

/** What the window's route context hands the chat screen, with no-op actions. */
export function chatViewContext(overrides: Partial<ChatViewContext> = {}): ChatViewContext {
  return {
    messages: [],
    hasMessages: false,
    isBusy: false,
    error: '',
    chatScrollBehavior: 'stream-in-view',
    activeChatKey: null,
    composerChatKey: 'local:draft',
    composerDraft: '',
    composerAttachments: [],
    composerResetKey: 0,
    setComposerDraft: vi.fn(),
    readComposerDraft: vi.fn(() => ''),
    setComposerAttachments: vi.fn(),
    submitChat: vi.fn(async () => true),
    stopChatGeneration: vi.fn(),
    activeChatConversationId: null,
    activeChatProjectName: null,
    accessToken: 'token',
    currentUserName: 'Ada Admin',
    openSource: vi.fn(),
    openMurtavinePath: vi.fn(),
    openWikiTarget: vi.fn(),
    openSettings: vi.fn(),
    finalizeGeneratedPdfDraft: vi.fn(async () => undefined),
    regenerateGeneratedPdfDraft: vi.fn(async () => undefined),
    downloadGeneratedPdfDraft: vi.fn(async () => undefined),
    ...overrides,
  };
}
