// The chat commands, typed; the browser's rows register with them.
import { invokeCommand } from '../platform';
import './browserCommands';

export const listChatProjects = (accessToken: string) =>
  invokeCommand<unknown>('murtavine_chat_project_list', { accessToken });

export const deleteChatProject = (accessToken: string, projectId: string) =>
  invokeCommand<unknown>('murtavine_chat_project_delete', { accessToken, projectId });

export const listChatConversations = (accessToken: string) =>
  invokeCommand<{ conversations?: unknown }>('murtavine_chat_conversation_list', { accessToken });
