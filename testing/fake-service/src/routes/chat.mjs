// The chat lists the signed-in window loads on sign-in, and the conversations
// the chat stream made, with their partial-answer recovery.
import { fail } from '../http.mjs';

function requireUser({ state, token }) {
  const user = state.userForAccessToken(token);
  if (!user) throw fail(401, 'unauthorized', 'Not authenticated');
  return user;
}

export const chatRoutes = [
  {
    method: 'GET',
    path: '/chat-projects',
    handler: (ctx) => ({ body: ctx.state.chatProjectsOf(requireUser(ctx).id) }),
  },
  {
    method: 'GET',
    path: '/chat-conversations',
    handler: (ctx) => ({ body: { conversations: ctx.state.chatConversationsOf(requireUser(ctx).id) } }),
  },
  {
    method: 'GET',
    path: '/chat-conversations/:id',
    handler: (ctx) => {
      const conversation = ctx.state.chatConversation(requireUser(ctx).id, ctx.params.id);
      if (!conversation) throw fail(404, 'not_found', 'Conversation not found');
      return { body: conversation };
    },
  },
  {
    method: 'PATCH',
    path: '/chat-conversations/:id',
    handler: (ctx) => {
      const conversation = ctx.state.chatConversation(requireUser(ctx).id, ctx.params.id);
      if (!conversation) throw fail(404, 'not_found', 'Conversation not found');
      const body = ctx.json() ?? {};
      if ('project_id' in body) conversation.project_id = body.project_id ?? null;
      if (typeof body.title === 'string') conversation.title = body.title;
      conversation.updated_at = new Date().toISOString();
      return { body: conversation };
    },
  },
  {
    method: 'DELETE',
    path: '/chat-conversations/:id',
    handler: (ctx) => {
      if (!ctx.state.removeChatConversation(requireUser(ctx).id, ctx.params.id)) {
        throw fail(404, 'not_found', 'Conversation not found');
      }
      return { status: 204 };
    },
  },
  {
    method: 'PUT',
    path: '/chat-conversations/:id/messages/:message/feedback',
    handler: (ctx) => {
      const conversation = ctx.state.chatConversation(requireUser(ctx).id, ctx.params.id);
      const message = conversation?.messages.find((m) => m.id === ctx.params.message);
      if (!message) throw fail(404, 'not_found', 'Message not found');
      const { rating } = ctx.json() ?? {};
      message.feedback = rating === 'up' || rating === 'down' ? rating : null;
      return { body: { ok: true } };
    },
  },
  {
    method: 'GET',
    path: '/chat-conversations/:id/turns/:turn/recover-partial-status',
    handler: (ctx) => {
      requireUser(ctx);
      return { body: ctx.chatStream.recoveryAnswer('status', ctx.params.id, ctx.params.turn) };
    },
  },
  {
    method: 'POST',
    path: '/chat-conversations/:id/turns/:turn/recover-partial',
    handler: (ctx) => {
      requireUser(ctx);
      return { body: ctx.chatStream.recoveryAnswer('recover', ctx.params.id, ctx.params.turn, ctx.json()) };
    },
  },
];
