// The update flow's public surface: the schedule's start, the root layout's
// update state, the banner and the settings' version text.
export { startAutoUpdater } from './autoUpdater';
export { useAppVersion, formatVersionLine } from './appVersion';
export { UpdateBanner } from './UpdateBanner';
export { useAutoUpdate } from './useAutoUpdate';
