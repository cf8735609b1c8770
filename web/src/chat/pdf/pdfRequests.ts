// The service's PDF requests; ids are encoded so that one cannot reach another path.
import { requestServiceJson } from '../../platform';
import type { GeneratedPdfDraft } from '../types';

export async function finalizeChatPdf(accessToken: string, conversationId: string): Promise<void> {
  await requestServiceJson(
    `/chat-conversations/${encodeURIComponent(conversationId)}/generated-pdf/finalize`,
    {
      method: 'POST',
      bearerToken: accessToken,
    },
  );
}

export async function finalizeAgentRunPdf(accessToken: string, runId: string): Promise<GeneratedPdfDraft> {
  const answer = await requestServiceJson<GeneratedPdfDraft>(
    `/agent-runs/${encodeURIComponent(runId)}/generated-pdf/finalize`,
    { method: 'POST', bearerToken: accessToken },
  );
  if (answer === undefined || answer === null || typeof answer !== 'object') {
    throw new Error('Murtavine returned no PDF draft.');
  }
  return answer;
}
