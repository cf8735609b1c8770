// The e-mail drafts a chat turn staged: their records, the four service
// calls, and the texts the pane and the notice show.
import { MurtavineHttpError, requestServiceJson } from '../../platform';
import type { LiveActivity } from '../types';

export interface EmailDraft {
  id: string;
  status: string;
  provider?: string;
  to?: string[];
  cc?: string[];
  bcc?: string[];
  subject?: string;
  bodyMarkdown?: string;
  renderedPreviewHtml?: string;
}

export interface EmailDraftEdit {
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  body: string;
  renderedPreviewHtml: string;
}

export interface EmailDraftRequest {
  to: string[];
  cc: string[];
  bcc: string[];
  subject: string;
  body: string;
}

export const EMAIL_TEXTS = {
  accessExpired: 'Email draft access expired. Sign in again, then reopen the composer.',
  gone: "This conversation's email drafts are no longer available.",
  couldNotLoad: 'Murtavine could not load the email drafts.',
  unreachable:
    'Murtavine could not reach the email draft service. Check your connection and reopen the composer.',
  sendFailed: 'Failed to send email.',
  noDrafts: 'No active review drafts are available. Drafts may have expired, been sent, or been discarded.',
} as const;

export const EMAIL_TOOLS: ReadonlySet<string> = new Set(['composeGmail', 'composeOutlook']);

/** Split at every run of "," and ";"; pieces trimmed, empty ones dropped. */
export function splitEmailAddresses(text: string): string[] {
  return text
    .split(/[,;]+/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

const list = (value: unknown) =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];

export function toEmailDraftEdit(draft: EmailDraft): EmailDraftEdit {
  return {
    to: list(draft.to).join(', '),
    cc: list(draft.cc).join(', '),
    bcc: list(draft.bcc).join(', '),
    subject: draft.subject ?? '',
    body: draft.bodyMarkdown ?? '',
    renderedPreviewHtml: draft.renderedPreviewHtml ?? '',
  };
}

export function toEmailDraftRequest(edit: EmailDraftEdit): EmailDraftRequest {
  return {
    to: splitEmailAddresses(edit.to),
    cc: splitEmailAddresses(edit.cc),
    bcc: splitEmailAddresses(edit.bcc),
    subject: edit.subject,
    body: edit.body,
  };
}

export function providerLabel(provider: unknown): string {
  if (provider === 'gmail') return 'Gmail';
  if (provider === 'outlook') return 'Outlook';
  return 'Email';
}

// fetch's own failure when the service cannot be reached; WebKit words it "Load failed".
export function isNetworkFailure(failure: unknown): boolean {
  if (!(failure instanceof TypeError)) return false;
  return /failed to fetch|load failed|networkerror|network request failed|fetch failed/i.test(
    failure.message,
  );
}

export function emailDraftLoadErrorText(failure: unknown): string {
  if (failure instanceof MurtavineHttpError) {
    if (failure.httpStatus === 401 || failure.httpStatus === 403) return EMAIL_TEXTS.accessExpired;
    if (failure.httpStatus === 404) return EMAIL_TEXTS.gone;
    return failure.message !== '' ? failure.message : EMAIL_TEXTS.couldNotLoad;
  }
  if (isNetworkFailure(failure)) return EMAIL_TEXTS.unreachable;
  return EMAIL_TEXTS.couldNotLoad;
}

const draftsPath = (conversationId: string) =>
  `/chat-conversations/${encodeURIComponent(conversationId)}/email-drafts`;
const draftPath = (conversationId: string, draftId: string, action: string) =>
  `${draftsPath(conversationId)}/${encodeURIComponent(draftId)}/${action}`;

export async function listEmailDrafts(accessToken: string, conversationId: string): Promise<EmailDraft[]> {
  const answer = await requestServiceJson<{ drafts?: unknown }>(draftsPath(conversationId), {
    bearerToken: accessToken,
  });
  const drafts = Array.isArray(answer?.drafts) ? answer.drafts : [];
  return drafts.filter(
    (draft): draft is EmailDraft =>
      typeof draft === 'object' && draft !== null && typeof (draft as EmailDraft).id === 'string',
  );
}

export async function renderEmailDraftPreview(
  accessToken: string,
  conversationId: string,
  draftId: string,
  request: EmailDraftRequest,
): Promise<string | null> {
  const answer = await requestServiceJson<{ renderedPreviewHtml?: unknown }>(
    draftPath(conversationId, draftId, 'render-preview'),
    { method: 'POST', bearerToken: accessToken, body: JSON.stringify(request) },
  );
  return typeof answer?.renderedPreviewHtml === 'string' ? answer.renderedPreviewHtml : null;
}

export async function sendEmailDraft(
  accessToken: string,
  conversationId: string,
  draftId: string,
  request: EmailDraftRequest,
): Promise<void> {
  await requestServiceJson(draftPath(conversationId, draftId, 'send'), {
    method: 'POST',
    bearerToken: accessToken,
    body: JSON.stringify(request),
  });
}

export async function cancelEmailDraft(accessToken: string, conversationId: string, draftId: string) {
  await requestServiceJson(draftPath(conversationId, draftId, 'cancel'), {
    method: 'POST',
    bearerToken: accessToken,
    body: '{}',
  });
}

export function hasEmailDraftActivity(activities: readonly LiveActivity[] | null | undefined): boolean {
  return (activities ?? []).some(
    (activity) =>
      activity.kind === 'tool_call' && activity.tool !== undefined && EMAIL_TOOLS.has(activity.tool),
  );
}

const NOTICE_MARKER = 'Prepared email draft:';

export function emailDraftNoticeText(activities: readonly LiveActivity[] | null | undefined): string | null {
  const first = (activities ?? []).find(
    (activity) =>
      activity.kind === 'tool_call' && activity.tool !== undefined && EMAIL_TOOLS.has(activity.tool),
  );
  if (!first || typeof first.message !== 'string' || first.message === '') return null;
  const at = first.message.indexOf(NOTICE_MARKER);
  const text = (at < 0 ? first.message : first.message.slice(at + NOTICE_MARKER.length)).trim();
  return text === '' ? null : text;
}
