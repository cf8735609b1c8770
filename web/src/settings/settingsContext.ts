// What the settings panels read of the signed-in window: the root layout's
// route record carries at least this.
import { useOutletContext } from 'react-router-dom';
import type { CurrentUser } from '../auth';
import type { ChatScrollBehavior } from '../chat';

export interface SettingsContext {
  accessToken: string | null;
  currentUser: CurrentUser | null;
  updateCurrentUser: (user: CurrentUser | null) => void;
  chatScrollBehavior: ChatScrollBehavior;
  setChatScrollBehavior: (value: ChatScrollBehavior) => void;
}

export function useSettingsContext(): SettingsContext | undefined {
  return useOutletContext<SettingsContext | undefined>();
}
