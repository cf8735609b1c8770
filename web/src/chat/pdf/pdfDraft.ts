// A generated PDF draft as the card and the controller read it.
import type { GeneratedPdfDraft } from '../types';

export interface PdfDraftView {
  id: string;
  type: string;
  title: string;
  estimatedPages: number;
  hasCurrentPdf: boolean;
  warning: string | null;
  previewHtml: string;
  currentPdf: { downloadUrl: string | null; filename: string } | null;
  scopeType: string;
  scopeId: string;
}

const str = (value: unknown): string => (typeof value === 'string' ? value : '');
const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

export function readPdfDraft(draft: GeneratedPdfDraft): PdfDraftView {
  const pages = Number(draft.estimatedPages);
  const warning =
    isRecord(draft.warning) && typeof draft.warning.message === 'string' ? draft.warning.message : null;
  const current = isRecord(draft.currentPdf) ? draft.currentPdf : null;
  return {
    id: str(draft.id),
    type: str(draft.type),
    title: str(draft.title),
    estimatedPages: Number.isFinite(pages) ? pages : 0,
    hasCurrentPdf: draft.hasCurrentPdf === true,
    warning,
    previewHtml: str(draft.previewHtml),
    currentPdf: current
      ? {
          downloadUrl:
            typeof current.downloadUrl === 'string' && current.downloadUrl !== ''
              ? current.downloadUrl
              : null,
          filename: str(current.filename),
        }
      : null,
    scopeType: str(draft.scopeType),
    scopeId: str(draft.scopeId),
  };
}

export const PDF_TEXTS = {
  eyebrow: 'PDF draft',
  ready: 'PDF ready',
  previewOnly: 'Preview only',
  generate: 'Generate PDF',
  regenerate: 'Regenerate',
  download: 'Download PDF',
  regeneratePrompt: 'Regenerate the active PDF draft for this conversation.',
  loginToGenerate: 'Log in before generating PDFs.',
  loginToDownload: 'Log in before downloading PDFs.',
  noDownload: 'This PDF draft has no file to download yet.',
} as const;

export const pagesText = (pages: number) => `${pages} ${pages === 1 ? 'page' : 'pages'} estimated`;
