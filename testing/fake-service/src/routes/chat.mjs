// The chat lists the signed-in window loads on sign-in, and the conversations
// the chat stream made, with their partial-answer recovery.
import { renderEmailHtml } from '../chatStream.mjs';
import { fail } from '../http.mjs';

function requireUser({ state, token }) {
  const user = state.userForAccessToken(token);
  if (!user) throw fail(401, 'unauthorized', 'Not authenticated');
  return user;
}

function ownConversation(ctx) {
  const conversation = ctx.state.chatConversation(requireUser(ctx).id, ctx.params.id);
  if (!conversation) throw fail(404, 'not_found', 'Conversation not found');
  return conversation;
}

function stagedDraft(ctx) {
  ownConversation(ctx);
  const draft = ctx.chatStream.emailDraft(ctx.params.id, ctx.params.draft);
  if (!draft) throw fail(404, 'not_found', 'Draft not found');
  if (draft.status !== 'staged') throw fail(409, 'already_resolved', 'Draft was already sent or discarded');
  return draft;
}

export const chatRoutes = [
  {
    method: 'GET',
    path: '/chat-projects',
    handler: (ctx) => ({ body: ctx.state.chatProjectsOf(requireUser(ctx).id) }),
  },
  {
    method: 'POST',
    path: '/chat-projects',
    handler: (ctx) => {
      const user = requireUser(ctx);
      const name = String(ctx.json()?.name ?? '').trim();
      if (name === '') throw fail(422, 'invalid_name', 'Project name is required');
      return { status: 201, body: ctx.state.addChatProject(user.id, name) };
    },
  },
  {
    method: 'PATCH',
    path: '/chat-projects/:id',
    handler: (ctx) => {
      const user = requireUser(ctx);
      const project = ctx.state.chatProjectsOf(user.id).find((p) => p.id === ctx.params.id);
      if (!project) throw fail(404, 'not_found', 'Project not found');
      const name = String(ctx.json()?.name ?? '').trim();
      if (name === '') throw fail(422, 'invalid_name', 'Project name is required');
      project.name = name;
      project.updated_at = new Date().toISOString();
      return { body: project };
    },
  },
  {
    method: 'DELETE',
    path: '/chat-projects/:id',
    handler: (ctx) => {
      if (!ctx.state.removeChatProject(requireUser(ctx).id, ctx.params.id)) {
        throw fail(404, 'not_found', 'Project not found');
      }
      return { status: 204 };
    },
  },
  {
    method: 'GET',
    path: '/chat-conversations/:id/email-drafts',
    handler: (ctx) => {
      ownConversation(ctx);
      return { body: { drafts: ctx.chatStream.listEmailDrafts(ctx.params.id) } };
    },
  },
  {
    method: 'POST',
    path: '/chat-conversations/:id/email-drafts/:draft/render-preview',
    handler: (ctx) => {
      stagedDraft(ctx);
      return { body: { renderedPreviewHtml: renderEmailHtml(ctx.json()?.body ?? '') } };
    },
  },
  {
    method: 'POST',
    path: '/chat-conversations/:id/email-drafts/:draft/send',
    handler: (ctx) => {
      const draft = stagedDraft(ctx);
      draft.status = 'sent';
      draft.sent = ctx.json();
      return { status: 204 };
    },
  },
  {
    method: 'POST',
    path: '/chat-conversations/:id/email-drafts/:draft/cancel',
    handler: (ctx) => {
      stagedDraft(ctx).status = 'cancelled';
      return { status: 204 };
    },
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
