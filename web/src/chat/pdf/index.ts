export { GeneratedPdfCard, type GeneratedPdfCardProps } from './GeneratedPdfCard';
export { finalizeAgentRunPdf, finalizeChatPdf } from './pdfRequests';
export { PDF_TEXTS, readPdfDraft, type PdfDraftView } from './pdfDraft';
