// The settings feature's public surface.
import { registerBrowserCommandSource } from '../platform';

// The browser's rows for these commands come with their first call.
registerBrowserCommandSource(() => import('./browserCommands'));

export {
  SettingsDialog,
  SettingsNavigation,
  SETTINGS_CONTEXT_MISSING,
  type SettingsNavigationGroup,
} from './SettingsDialog';
export type { SettingsContext } from './settingsContext';
export { SETTINGS_TABS, settingsTabGroups, type SettingsTab, type SettingsTabId } from './settingsTabs';
export { GoogleCallbackPage } from './GoogleCallbackPage';

/** The feature's screens as a chunk of their own, fetched on first use. */
export const loadSettingsScreens = () => import('./screens');
