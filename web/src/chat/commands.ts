// The chat commands, typed; the browser's rows come with their first call.
import { invokeCommand } from '../platform';
import './browserCommandSource';
import type { ChatConversation } from './types';

export const listChatProjects = (accessToken: string) =>
  invokeCommand<unknown>('murtavine_chat_project_list', { accessToken });

export const createChatProject = (accessToken: string, name: string) =>
  invokeCommand<unknown>('murtavine_chat_project_create', { accessToken, name });

export const updateChatProject = (accessToken: string, projectId: string, name: string) =>
  invokeCommand<unknown>('murtavine_chat_project_update', { accessToken, projectId, name });

export const deleteChatProject = (accessToken: string, projectId: string) =>
  invokeCommand<unknown>('murtavine_chat_project_delete', { accessToken, projectId });

export const listChatConversations = (accessToken: string) =>
  invokeCommand<{ conversations?: unknown }>('murtavine_chat_conversation_list', { accessToken });

export const getChatConversation = (accessToken: string, conversationId: string) =>
  invokeCommand<ChatConversation>('murtavine_chat_conversation_get', { accessToken, conversationId });

export const moveChatConversation = (accessToken: string, conversationId: string, projectId: string | null) =>
  invokeCommand<ChatConversation>('murtavine_chat_conversation_update', {
    accessToken,
    conversationId,
    projectId,
    setProjectId: true,
  });

export const renameChatConversation = (accessToken: string, conversationId: string, title: string) =>
  invokeCommand<ChatConversation>('murtavine_chat_conversation_update', {
    accessToken,
    conversationId,
    title,
  });

export const deleteChatConversation = (accessToken: string, conversationId: string) =>
  invokeCommand<unknown>('murtavine_chat_conversation_delete', { accessToken, conversationId });
