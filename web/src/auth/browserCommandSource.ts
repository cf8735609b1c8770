// The browser's rows for the session commands come with their first call.
import { registerBrowserCommandSource } from '../platform';

registerBrowserCommandSource(() => import('./browserCommands'));
