// An answer's rating, stored by the service.
import { requestServiceJson } from '../../platform';
import type { MessageFeedback } from '../types';

export async function putMessageFeedback(
  accessToken: string,
  conversationId: string,
  messageId: string,
  rating: MessageFeedback | null,
): Promise<void> {
  await requestServiceJson(
    `/chat-conversations/${encodeURIComponent(conversationId)}/messages/${encodeURIComponent(messageId)}/feedback`,
    { method: 'PUT', body: JSON.stringify({ rating }), bearerToken: accessToken },
  );
}
