import { formatAppError } from '../../platform';
import { friendlyAssistantError } from './viewMessages';

/** The chat's error line for a failed turn: the application's text, told as an assistant failure. */
export function formatAssistantFailure(failure: unknown): string {
  return friendlyAssistantError(formatAppError(failure));
}
