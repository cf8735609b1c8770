// One PDF draft: its preview and the actions on it.
import type { GeneratedPdfDraft } from '../types';
import { PDF_TEXTS, pagesText, readPdfDraft } from './pdfDraft';
import './generatedPdf.css';

export interface GeneratedPdfCardProps {
  draft: GeneratedPdfDraft;
  onFinalize?: (draft: GeneratedPdfDraft) => void;
  onRegenerate?: (draft: GeneratedPdfDraft) => void;
  onDownload?: (draft: GeneratedPdfDraft) => void;
}

export function GeneratedPdfCard({ draft, onFinalize, onRegenerate, onDownload }: GeneratedPdfCardProps) {
  const view = readPdfDraft(draft);
  return (
    <section className="generated-pdf-card">
      <header className="generated-pdf-card__header">
        <span className="generated-pdf-card__eyebrow">{PDF_TEXTS.eyebrow}</span>
        <h3>{view.title}</h3>
        <p className="generated-pdf-card__meta">
          {pagesText(view.estimatedPages)}
          {' · '}
          {view.hasCurrentPdf ? PDF_TEXTS.ready : PDF_TEXTS.previewOnly}
        </p>
      </header>
      {view.warning !== null && <p className="generated-pdf-card__warning">{view.warning}</p>}
      <div className="generated-pdf-card__preview">
        {/* The service's HTML runs no script: same origin only so the frame can lay out its styles. */}
        <iframe title={`${view.title} preview`} sandbox="allow-same-origin" srcDoc={view.previewHtml} />
      </div>
      <div className="generated-pdf-card__actions">
        {onFinalize && (
          <button type="button" onClick={() => onFinalize(draft)}>
            {PDF_TEXTS.generate}
          </button>
        )}
        {view.scopeType === 'chat' && onRegenerate && (
          <button type="button" className="secondary" onClick={() => onRegenerate(draft)}>
            {PDF_TEXTS.regenerate}
          </button>
        )}
        {view.currentPdf !== null && onDownload && (
          <button type="button" className="secondary" onClick={() => onDownload(draft)}>
            {PDF_TEXTS.download}
          </button>
        )}
      </div>
    </section>
  );
}
