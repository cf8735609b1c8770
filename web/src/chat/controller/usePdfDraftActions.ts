// A generated PDF's buttons in a chat: finalize it, make it again, download it.
import { useCallback, useRef, type MutableRefObject } from 'react';
import { downloadAuthenticatedFile, formatAppError } from '../../platform';
import { getChatConversation } from '../commands';
import { PDF_TEXTS, readPdfDraft } from '../pdf/pdfDraft';
import { finalizeAgentRunPdf, finalizeChatPdf } from '../pdf/pdfRequests';
import type { ChatConversation, GeneratedPdfDraft } from '../types';
import type { ChatThreadsEvent } from './threadsReducer';

export interface PdfDraftActionInputs {
  tokenRef: MutableRefObject<string | null>;
  activeChatKeyRef: MutableRefObject<string | null>;
  requireLogin: (message: string) => void;
  setBusy: (busy: boolean) => void;
  setAppError: (text: string) => void;
  reportAppError: (text: string) => void;
  /** The chat's key for a conversation. */
  keyOf: (conversationId: string) => string;
  applyLoadedConversation: (key: string, conversation: ChatConversation) => void;
  dispatch: (event: ChatThreadsEvent) => void;
  submitPrompt: (prompt: string) => Promise<unknown>;
}

export function usePdfDraftActions(inputs: PdfDraftActionInputs) {
  const inputsRef = useRef(inputs);
  inputsRef.current = inputs;

  const finalizeGeneratedPdfDraft = useCallback(async (draft: GeneratedPdfDraft) => {
    const inputs = inputsRef.current;
    const token = inputs.tokenRef.current;
    if (!token) {
      inputs.requireLogin(PDF_TEXTS.loginToGenerate);
      return;
    }
    const { scopeType, scopeId } = readPdfDraft(draft);
    inputs.setBusy(true);
    inputs.setAppError('');
    try {
      if (scopeType === 'chat') {
        await finalizeChatPdf(token, scopeId);
        const conversation = await getChatConversation(token, scopeId);
        inputsRef.current.applyLoadedConversation(inputsRef.current.keyOf(conversation.id), conversation);
      } else {
        const fresh = await finalizeAgentRunPdf(token, scopeId);
        const key = inputsRef.current.activeChatKeyRef.current;
        if (key !== null) {
          inputsRef.current.dispatch({
            type: 'documentsChanged',
            key,
            messageId: scopeId,
            documents: [fresh],
          });
        }
      }
    } catch (failure) {
      inputsRef.current.reportAppError(formatAppError(failure));
    } finally {
      inputsRef.current.setBusy(false);
    }
  }, []);

  const downloadGeneratedPdfDraft = useCallback(async (draft: GeneratedPdfDraft) => {
    const inputs = inputsRef.current;
    const token = inputs.tokenRef.current;
    if (!token) {
      inputs.requireLogin(PDF_TEXTS.loginToDownload);
      return;
    }
    const current = readPdfDraft(draft).currentPdf;
    if (!current) return;
    if (current.downloadUrl === null) {
      inputs.reportAppError(PDF_TEXTS.noDownload);
      return;
    }
    inputs.setAppError('');
    try {
      await downloadAuthenticatedFile(token, current.downloadUrl, current.filename);
    } catch (failure) {
      inputsRef.current.reportAppError(formatAppError(failure));
    }
  }, []);

  const regenerateGeneratedPdfDraft = useCallback(async (draft: GeneratedPdfDraft) => {
    if (readPdfDraft(draft).scopeType !== 'chat') return;
    await inputsRef.current.submitPrompt(PDF_TEXTS.regeneratePrompt);
  }, []);

  return { finalizeGeneratedPdfDraft, regenerateGeneratedPdfDraft, downloadGeneratedPdfDraft };
}
