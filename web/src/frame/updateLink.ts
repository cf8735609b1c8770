// The frame's one link to the update flow: the schedule's start, the root
// layout's update state, the banner and the settings' version text.
export { startAutoUpdater } from '../updates/autoUpdater';
export { useAppVersion, formatVersionLine } from '../updates/appVersion';
export { UpdateBanner } from '../updates/UpdateBanner';
export { useAutoUpdate } from '../updates/useAutoUpdate';
