// The chat lists the signed-in window loads on sign-in, and the conversations
// the chat stream made, with their partial-answer recovery.
import { renderEmailHtml } from '../chatStream.mjs';
import { randomUUID } from 'node:crypto';
import { fail } from '../http.mjs';
import { parseMultipart } from '../multipart.mjs';

/** The fake's attachment uploads and PDF files; kept on the state so a reset drops them. */
function filesOf(state) {
  state.chatFiles ??= { refused: [], uploads: new Map(), pdfs: new Map() };
  return state.chatFiles;
}

/** Test control "chat/uploads": {refuse: [name endings]} makes the upload answer 422 for them. */
export function configureChatUploads(state, body) {
  const files = filesOf(state);
  if (Array.isArray(body.refuse)) files.refused = body.refuse.map((e) => String(e).toLowerCase());
  return { refuse: files.refused, uploads: [...files.uploads.values()].map(({ bytes, ...rest }) => rest) };
}

function pdfBytes(title) {
  return Buffer.from(`%PDF-1.4\n% ${title}\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n`);
}

function storePdf(state, draftId, title) {
  const name = `${draftId}.pdf`;
  filesOf(state).pdfs.set(name, pdfBytes(title));
  return { downloadUrl: `/chat-files/${encodeURIComponent(name)}`, filename: `${title}.pdf` };
}

/** A PDF outside "/v1": answered to anyone; the request log notes whether a token came. */
export function answerPublicPdf(state, name) {
  const bytes = filesOf(state).pdfs.get(name) ?? pdfBytes(name);
  return { contentType: 'application/pdf', bytes };
}
export const PUBLIC_PDF_PREFIX = '/public-files/';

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
    method: 'POST',
    path: '/chat/uploads',
    handler: (ctx) => {
      requireUser(ctx);
      let parts;
      try {
        parts = parseMultipart(ctx.req.headers, ctx.rawBody);
      } catch {
        throw fail(400, 'invalid_upload', 'Upload must be multipart form data');
      }
      const file = parts.find((p) => p.name === 'file' && p.filename !== undefined);
      if (!file) throw fail(400, 'invalid_upload', 'Upload needs a file part');
      const files = filesOf(ctx.state);
      const name = file.filename;
      const lower = name.toLowerCase();
      if (files.refused.some((ending) => lower.endsWith(ending))) {
        throw fail(422, 'unsupported_file', `${name} is an archive. Extract it and upload the files inside.`);
      }
      const { bytes } = file;
      const ref = {
        kind: 'file_asset',
        path: `/chat-uploads/${name}`,
        filename: name,
        content_type: file.type,
        size_bytes: bytes.length,
        status: 'ready',
        file_id: randomUUID(),
        pointer_id: randomUUID(),
      };
      files.uploads.set(ref.file_id, { ...ref, bytes });
      return { body: ref };
    },
  },
  {
    method: 'DELETE',
    path: '/chat/uploads',
    handler: (ctx) => {
      requireUser(ctx);
      const ref = ctx.json() ?? {};
      filesOf(ctx.state).uploads.delete(ref.file_id);
      return { status: 204 };
    },
  },
  {
    method: 'POST',
    path: '/chat-conversations/:id/generated-pdf/finalize',
    handler: (ctx) => {
      const conversation = ctx.state.chatConversation(requireUser(ctx).id, ctx.params.id);
      if (!conversation) throw fail(404, 'not_found', 'Conversation not found');
      for (const message of conversation.messages) {
        for (const draft of message.generated_documents ?? []) {
          if (draft?.scopeType !== 'chat' || draft.scopeId !== conversation.id) continue;
          draft.hasCurrentPdf = true;
          draft.currentPdf = storePdf(ctx.state, String(draft.id), String(draft.title ?? 'Draft'));
        }
      }
      return { body: { ok: true } };
    },
  },
  {
    method: 'POST',
    path: '/agent-runs/:id/generated-pdf/finalize',
    handler: (ctx) => {
      requireUser(ctx);
      const id = `run-draft-${ctx.params.id}`;
      return {
        body: {
          id,
          type: 'pdf',
          title: 'Research report',
          estimatedPages: 2,
          hasCurrentPdf: true,
          previewHtml: '<html><body><h1>Research report</h1></body></html>',
          currentPdf: storePdf(ctx.state, id, 'Research report'),
          scopeType: 'agent_run',
          scopeId: ctx.params.id,
        },
      };
    },
  },
  {
    method: 'GET',
    path: '/chat-files/:name',
    handler: (ctx) => {
      requireUser(ctx);
      const bytes = filesOf(ctx.state).pdfs.get(ctx.params.name);
      if (!bytes) throw fail(404, 'not_found', 'File not found');
      return { contentType: 'application/pdf', bytes };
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
