// The browser's rows for the knowledge commands come with their first call.
import { registerBrowserCommandSource } from '../platform';

registerBrowserCommandSource(() => import('./browserCommands'));
