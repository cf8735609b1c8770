// The chat lists the signed-in window loads on sign-in. Projects and
// conversations are kept per user; nothing creates them yet, so they are empty.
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
];
