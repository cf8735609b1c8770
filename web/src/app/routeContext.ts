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
  allowedDomainsLabel: Auth['allowedDomainsLabel'];
  authReady: Auth['authReady'];
  currentUser: Auth['currentUser'];
  currentUserName: Auth['currentUserName'];
  isLoggedIn: Auth['isLoggedIn'];
  loginEmail: Auth['loginEmail'];
  loginError: Auth['loginError'];
  loginPassword: Auth['loginPassword'];
  registerEmail: Auth['registerEmail'];
  registerError: Auth['registerError'];
  registerFullName: Auth['registerFullName'];
  registerInviteKey: Auth['registerInviteKey'];
  registerPassword: Auth['registerPassword'];
  setLoginEmail: Auth['setLoginEmail'];
  setLoginPassword: Auth['setLoginPassword'];
  setRegisterEmail: Auth['setRegisterEmail'];
  setRegisterFullName: Auth['setRegisterFullName'];
  setRegisterInviteKey: Auth['setRegisterInviteKey'];
  setRegisterPassword: Auth['setRegisterPassword'];
  submitLogin: Auth['submitLogin'];
  submitRegister: Auth['submitRegister'];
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
