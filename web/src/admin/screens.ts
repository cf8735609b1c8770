// The administration screen, loaded on first opening.
export { AdminSettings } from './AdminSettings';
