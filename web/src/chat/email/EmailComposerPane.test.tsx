import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { EmailComposerPane, type EmailComposerPaneProps } from './EmailComposerPane';
import { EMAIL_TEXTS, toEmailDraftEdit } from './emailDrafts';
import type { EmailComposerState } from './useEmailDraftComposer';

const drafts = [
  { id: 'a', status: 'staged', provider: 'outlook', to: ['a@x.io'], subject: '', bodyMarkdown: 'hi' },
  { id: 'b', status: 'staged', provider: 'gmail', to: ['b@x.io'], subject: 'B' },
];

function pane(state: Partial<EmailComposerState>, overrides: Partial<EmailComposerPaneProps> = {}) {
  const props: EmailComposerPaneProps = {
    state: { status: 'open', drafts, activeIndex: 0, edits: {}, error: '', ...state },
    onClose: vi.fn(),
    onNext: vi.fn(),
    onPrev: vi.fn(),
    onEditField: vi.fn(),
    onSend: vi.fn(),
    onDiscard: vi.fn(),
    ...overrides,
  };
  render(<EmailComposerPane {...props} />);
  return props;
}

const edits = {
  a: { ...toEmailDraftEdit(drafts[0]!), renderedPreviewHtml: '<p>hi</p><script>alert(1)</script>' },
  b: toEmailDraftEdit(drafts[1]!),
};

describe('EmailComposerPane', () => {
  it('shows the active draft with navigation, a script-free preview and the send name', () => {
    const props = pane({ edits });
    const aside = screen.getByRole('complementary', { name: 'Email composer' });
    expect(aside).toHaveTextContent('Outlook');
    expect(screen.getByRole('heading', { name: 'Compose email' })).toBeInTheDocument();
    const nav = screen.getByRole('navigation', { name: 'Draft navigation' });
    expect(nav).toHaveTextContent('1 / 2');
    expect(within(nav).getByRole('button', { name: 'Previous draft' })).toBeDisabled();
    fireEvent.click(within(nav).getByRole('button', { name: 'Next draft' }));
    expect(props.onNext).toHaveBeenCalled();
    const preview = screen.getByTitle('Email preview: Draft');
    expect(preview).toHaveAttribute('sandbox', 'allow-same-origin');
    fireEvent.change(screen.getByPlaceholderText('Email body (markdown)'), { target: { value: 'new' } });
    expect(props.onEditField).toHaveBeenCalledWith('a', 'body', 'new');
    fireEvent.click(screen.getByRole('button', { name: 'Send email to a@x.io' }));
    expect(props.onSend).toHaveBeenCalledWith('a');
    fireEvent.click(screen.getByRole('button', { name: 'Discard draft' }));
    expect(props.onDiscard).toHaveBeenCalledWith('a');
  });

  it('disables the fields and actions while sending, but not the navigation', () => {
    pane({ edits, status: 'sending', activeIndex: 1 });
    for (const input of screen.getAllByRole('textbox')) expect(input).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Discard draft' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Send email to b@x.io' })).toHaveTextContent('Sending…');
    expect(screen.getByRole('button', { name: 'Send email to b@x.io' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Previous draft' })).toBeEnabled();
    expect(screen.queryByTitle(/Email preview/)).not.toBeInTheDocument();
  });

  it.each([
    ['loading', '', 'Loading drafts…'],
    ['unavailable', '', EMAIL_TEXTS.noDrafts],
    ['unavailable', EMAIL_TEXTS.gone, EMAIL_TEXTS.gone],
  ] as const)('says what is happening while %s', (status, error, text) => {
    pane({ status, drafts: [], error });
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.queryByRole('textbox')).not.toBeInTheDocument();
    if (error !== '') expect(screen.getByRole('alert')).toHaveTextContent(error);
    expect(screen.getByRole('complementary')).toHaveTextContent('Email');
  });
});
