// The record the root layout hands to every routed screen and to the
// settings dialog.
import { useOutletContext } from 'react-router-dom';
import type { AuthController } from '../auth';
import type { ChatController, ChatViewContext, LiveThreads } from '../chat';
import type { SettingsTabId } from '../settings';
import type { SessionSockets } from './useSessionSockets';

type Auth = AuthController;

export interface RouteContext extends ChatController, ChatViewContext {
  // Authentication controller
  accessToken: Auth['accessToken'];
  authReady: Auth['authReady'];
  currentUser: Auth['currentUser'];
  currentUserName: Auth['currentUserName'];
  isLoggedIn: Auth['isLoggedIn'];
  updateCurrentUser: Auth['setCurrentUser'];
  // The session's sockets
  knowledgeEvent: SessionSockets['knowledgeEvent'];
  knowledgeEvents: SessionSockets['knowledgeEvents'];
  // Chat: the controller's values and the chat screen's openers
  activeChatProjectName: string | null;
  liveThreads: LiveThreads;
  // Root layout
  error: string;
  openSettings: (tab?: SettingsTabId) => void;
}

/** Routed screens read their record here. */
export function useRouteContext(): RouteContext | undefined {
  return useOutletContext<RouteContext | undefined>();
}
