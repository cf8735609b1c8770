// The browser's rows for the chat commands come with their first call.
import { registerBrowserCommandSource } from '../platform';

registerBrowserCommandSource(() => import('./browserCommands'));
