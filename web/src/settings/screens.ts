// The settings screens, loaded on first opening.
export { GoogleCallbackPage } from './GoogleCallbackPage';
export { SettingsDialog } from './SettingsDialog';
