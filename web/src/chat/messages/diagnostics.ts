// Console lines of the chat screen. Callers pass tool names and activity
// texts only: never tokens, never whole service records.
export const CHAT_STREAM_TAG = '[murtavine:chat-stream]';

export function chatStreamDiagnostic(step: string, fields: Record<string, string | null>): void {
  console.info(CHAT_STREAM_TAG, step, fields);
}
