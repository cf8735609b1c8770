// The e-mail composer's state: the staged drafts of one conversation, their
// edits, the live preview and sending or discarding each one.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { MurtavineHttpError } from '../../platform';
import {
  cancelEmailDraft,
  EMAIL_TEXTS,
  emailDraftLoadErrorText,
  listEmailDrafts,
  renderEmailDraftPreview,
  sendEmailDraft,
  toEmailDraftEdit,
  toEmailDraftRequest,
  type EmailDraft,
  type EmailDraftEdit,
} from './emailDrafts';
import wooshUrl from './woosh.mp3';
import { ownEntry } from '../ownEntry';

export type EmailComposerStatus = 'closed' | 'loading' | 'unavailable' | 'open' | 'sending';

export interface EmailComposerState {
  status: EmailComposerStatus;
  drafts: EmailDraft[];
  activeIndex: number;
  edits: Record<string, EmailDraftEdit>;
  error: string;
}

export type EmailDraftField = keyof Omit<EmailDraftEdit, 'renderedPreviewHtml'>;

export const INITIAL_EMAIL_COMPOSER_STATE: EmailComposerState = {
  status: 'closed',
  drafts: [],
  activeIndex: 0,
  edits: {},
  error: '',
};

export const INCOMING_ATTEMPTS = 6;
export const INCOMING_RETRY_MS = 500;
export const PREVIEW_DELAY_MS = 600;
const PREVIEW_FIELDS: ReadonlySet<string> = new Set(['to', 'cc', 'bcc', 'subject', 'body']);

export function playEmailSentSound(): void {
  try {
    const audio = new Audio(wooshUrl);
    audio.volume = 0.5;
    void audio.play().catch(() => undefined);
  } catch {
    // A missing sound never stands in the way of a sent e-mail.
  }
}

const staged = (drafts: EmailDraft[]) => drafts.filter((draft) => draft.status === 'staged');
const within = (index: number, count: number) => Math.max(0, Math.min(index, count - 1));

export function useEmailDraftComposer(accessToken: string | null = null) {
  const [state, setState] = useState<EmailComposerState>(INITIAL_EMAIL_COMPOSER_STATE);
  // Read at once by the operations, which may run several times in one event.
  const stateRef = useRef(state);
  const tokenRef = useRef(accessToken);
  tokenRef.current = accessToken;
  const targetRef = useRef<string | null>(null);
  const generationRef = useRef(0);
  const retryTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const previewTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const commit = useCallback((change: (previous: EmailComposerState) => EmailComposerState) => {
    stateRef.current = change(stateRef.current);
    setState(stateRef.current);
  }, []);

  const cancelRetry = () => {
    if (retryTimer.current !== null) clearTimeout(retryTimer.current);
    retryTimer.current = null;
  };
  const cancelPreview = () => {
    if (previewTimer.current !== null) clearTimeout(previewTimer.current);
    previewTimer.current = null;
  };

  const loadDrafts = useCallback(
    async (conversationId: string) => {
      const token = tokenRef.current;
      if (!token) return;
      targetRef.current = conversationId;
      commit((s) => ({ ...s, status: 'loading', error: '' }));
      try {
        const drafts = staged(await listEmailDrafts(token, conversationId));
        if (targetRef.current !== conversationId) return;
        if (drafts.length === 0) {
          commit((s) => ({ ...s, status: 'unavailable', drafts: [], edits: {}, error: '' }));
          return;
        }
        const edits = Object.fromEntries(drafts.map((draft) => [draft.id, toEmailDraftEdit(draft)]));
        commit((s) => ({
          status: 'open',
          drafts,
          edits,
          activeIndex: within(s.activeIndex, drafts.length),
          error: '',
        }));
      } catch (failure) {
        if (targetRef.current !== conversationId) return;
        commit((s) => ({
          ...s,
          status: 'unavailable',
          drafts: [],
          edits: {},
          error: emailDraftLoadErrorText(failure),
        }));
      }
    },
    [commit],
  );

  const refreshForIncomingDraft = useCallback(
    (conversationId: string, knownCount = 0) => {
      const token = tokenRef.current;
      if (!token) return;
      generationRef.current += 1;
      const generation = generationRef.current;
      cancelRetry();
      targetRef.current = conversationId;
      const shown = () => stateRef.current.status === 'open' || stateRef.current.status === 'sending';
      if (!shown()) commit((s) => ({ ...s, status: 'loading', error: '' }));
      const current = () => generationRef.current === generation && targetRef.current === conversationId;
      let attempts = 0;
      const retry = () => {
        retryTimer.current = setTimeout(() => {
          retryTimer.current = null;
          void attempt();
        }, INCOMING_RETRY_MS);
      };
      const attempt = async () => {
        if (!current()) return;
        attempts += 1;
        try {
          const drafts = staged(await listEmailDrafts(token, conversationId));
          if (!current()) return;
          if (drafts.length <= knownCount && attempts < INCOMING_ATTEMPTS) {
            retry();
          } else if (drafts.length === 0) {
            if (!shown()) commit((s) => ({ ...s, status: 'unavailable', drafts: [], edits: {}, error: '' }));
          } else {
            commit((s) => ({
              status: 'open',
              drafts,
              edits: Object.fromEntries(
                drafts.map((draft) => [draft.id, ownEntry(s.edits, draft.id) ?? toEmailDraftEdit(draft)]),
              ),
              activeIndex: within(s.activeIndex, drafts.length),
              error: '',
            }));
          }
        } catch (failure) {
          if (!current()) return;
          if (attempts < INCOMING_ATTEMPTS) retry();
          else if (!shown()) {
            commit((s) => ({
              ...s,
              status: 'unavailable',
              drafts: [],
              edits: {},
              error: emailDraftLoadErrorText(failure),
            }));
          }
        }
      };
      void attempt();
    },
    [commit],
  );

  const setActiveIndex = useCallback(
    (index: number) => commit((s) => ({ ...s, activeIndex: Math.max(0, within(index, s.drafts.length)) })),
    [commit],
  );
  const next = useCallback(() => setActiveIndex(stateRef.current.activeIndex + 1), [setActiveIndex]);
  const prev = useCallback(() => setActiveIndex(stateRef.current.activeIndex - 1), [setActiveIndex]);

  const editField = useCallback(
    (draftId: string, field: EmailDraftField, value: string) => {
      if (ownEntry(stateRef.current.edits, draftId)) {
        commit((s) => {
          const edit = ownEntry(s.edits, draftId);
          return edit ? { ...s, edits: { ...s.edits, [draftId]: { ...edit, [field]: value } } } : s;
        });
      }
      const conversationId = targetRef.current;
      if (conversationId === null || !PREVIEW_FIELDS.has(field)) return;
      // One timer for all drafts: only the last edited draft is rendered.
      cancelPreview();
      previewTimer.current = setTimeout(() => {
        previewTimer.current = null;
        const token = tokenRef.current;
        const edit = ownEntry(stateRef.current.edits, draftId);
        if (!token || !edit) return;
        renderEmailDraftPreview(token, conversationId, draftId, toEmailDraftRequest(edit)).then(
          (html) => {
            if (html === null) return;
            commit((s) => {
              const now = ownEntry(s.edits, draftId);
              return now
                ? { ...s, edits: { ...s.edits, [draftId]: { ...now, renderedPreviewHtml: html } } }
                : s;
            });
          },
          () => undefined,
        );
      }, PREVIEW_DELAY_MS);
    },
    [commit],
  );

  const reset = useCallback(() => {
    cancelPreview();
    cancelRetry();
    generationRef.current += 1;
    targetRef.current = null;
    commit(() => INITIAL_EMAIL_COMPOSER_STATE);
  }, [commit]);

  const removeDraft = useCallback(
    (draftId: string) => {
      const remaining = stateRef.current.drafts.filter((draft) => draft.id !== draftId);
      if (remaining.length === 0) {
        reset();
        return;
      }
      commit((s) => {
        const edits = { ...s.edits };
        delete edits[draftId];
        return {
          status: 'open',
          drafts: remaining,
          edits,
          activeIndex: within(s.activeIndex, remaining.length),
          error: '',
        };
      });
    },
    [commit, reset],
  );

  const send = useCallback(
    async (draftId: string) => {
      const token = tokenRef.current;
      const conversationId = targetRef.current;
      const edit = ownEntry(stateRef.current.edits, draftId);
      if (!token || conversationId === null || !edit) return;
      commit((s) => ({ ...s, status: 'sending', error: '' }));
      try {
        await sendEmailDraft(token, conversationId, draftId, toEmailDraftRequest(edit));
      } catch (failure) {
        if (failure instanceof MurtavineHttpError && failure.code === 'already_resolved') {
          await loadDrafts(conversationId);
          return;
        }
        const message = failure instanceof Error && failure.message !== '' ? failure.message : '';
        commit((s) => ({ ...s, status: 'open', error: message !== '' ? message : EMAIL_TEXTS.sendFailed }));
        return;
      }
      playEmailSentSound();
      removeDraft(draftId);
    },
    [commit, loadDrafts, removeDraft],
  );

  const discard = useCallback(
    async (draftId: string) => {
      const token = tokenRef.current;
      const conversationId = targetRef.current;
      if (!token || conversationId === null) return;
      try {
        await cancelEmailDraft(token, conversationId, draftId);
      } catch {
        // A draft the service could not cancel expires on its own; the user asked it gone.
      }
      removeDraft(draftId);
    },
    [removeDraft],
  );

  const openForConversation = loadDrafts;

  useEffect(
    () => () => {
      cancelPreview();
      cancelRetry();
      // A listing still in flight must not schedule retries for a window that has gone.
      generationRef.current += 1;
    },
    [],
  );

  return useMemo(
    () => ({
      state,
      openForConversation,
      refreshForIncomingDraft,
      loadDrafts,
      setActiveIndex,
      next,
      prev,
      editField,
      send,
      discard,
      reset,
    }),
    [
      state,
      openForConversation,
      refreshForIncomingDraft,
      loadDrafts,
      setActiveIndex,
      next,
      prev,
      editField,
      send,
      discard,
      reset,
    ],
  );
}

export type EmailDraftComposer = ReturnType<typeof useEmailDraftComposer>;
