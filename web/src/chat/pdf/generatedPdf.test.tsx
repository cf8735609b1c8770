import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { GeneratedPdfCard } from './GeneratedPdfCard';

const draft = (overrides: Record<string, unknown> = {}) => ({
  id: 'd1',
  type: 'pdf',
  title: 'Budget memo',
  estimatedPages: 1,
  hasCurrentPdf: false,
  previewHtml: '<html><body><h1>Budget</h1></body></html>',
  scopeType: 'chat',
  scopeId: 'c1',
  ...overrides,
});

describe('GeneratedPdfCard', () => {
  it.each([
    [{ estimatedPages: 1 }, '1 page estimated'],
    [{ estimatedPages: 0 }, '0 pages estimated'],
    [{ estimatedPages: 3, hasCurrentPdf: true }, '3 pages estimated · PDF ready'],
    [{ estimatedPages: 2 }, '2 pages estimated · Preview only'],
  ])('meta of %j reads %s', (overrides, text) => {
    const { container } = render(<GeneratedPdfCard draft={draft(overrides)} />);
    expect(container.querySelector('.generated-pdf-card__meta')?.textContent).toContain(text);
  });

  it.each([
    [
      'a chat draft with a PDF',
      { currentPdf: { downloadUrl: '/x.pdf', filename: 'x.pdf' } },
      ['Generate PDF', 'Regenerate', 'Download PDF'],
    ],
    ['a chat draft without a PDF', {}, ['Generate PDF', 'Regenerate']],
    [
      'a run draft with a PDF',
      { scopeType: 'agent_run', currentPdf: { downloadUrl: '/x.pdf', filename: 'x.pdf' } },
      ['Generate PDF', 'Download PDF'],
    ],
  ])('%s offers %j', (_name, overrides, buttons) => {
    render(
      <GeneratedPdfCard
        draft={draft(overrides)}
        onFinalize={vi.fn()}
        onRegenerate={vi.fn()}
        onDownload={vi.fn()}
      />,
    );
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(buttons);
  });

  it('sandboxes the preview without scripts, shows a string warning only, and hands the draft to its actions', async () => {
    const onDownload = vi.fn();
    const given = draft({
      warning: { message: 'Tables may wrap.' },
      currentPdf: { downloadUrl: '/x.pdf', filename: 'x.pdf' },
    });
    const { rerender } = render(<GeneratedPdfCard draft={given} onDownload={onDownload} />);
    const frame = screen.getByTitle('Budget memo preview');
    expect(frame).toHaveAttribute('sandbox', 'allow-same-origin');
    expect(frame).toHaveAttribute('srcdoc', given.previewHtml);
    expect(screen.getByText('Tables may wrap.')).toHaveClass('generated-pdf-card__warning');
    expect(screen.queryByRole('button', { name: 'Generate PDF' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Download PDF' }));
    expect(onDownload).toHaveBeenCalledWith(given);
    rerender(<GeneratedPdfCard draft={draft({ warning: { message: 7 } })} />);
    expect(document.querySelector('.generated-pdf-card__warning')).toBeNull();
  });
});
