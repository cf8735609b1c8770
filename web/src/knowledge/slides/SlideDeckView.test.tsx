import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import type { KnowledgeDocument } from '../fileBrowser/documentKinds';
import { SlideDeckView } from './SlideDeckView';
import { loadSlideDocumentModule } from './SlideView';

const CONTENT = '---\ndeck: reveal\n---\n# One\n\n---\n\n## Two\n';
const doc = (overrides: Partial<KnowledgeDocument> = {}): KnowledgeDocument => ({
  id: 'd1',
  path: '~/decks/a.md',
  title: 'A deck',
  content: CONTENT,
  revision: 'r1',
  ...overrides,
});

let bridge: FakeBridge;
beforeAll(async () => {
  await loadSlideDocumentModule();
});
beforeEach(() => {
  bridge = installFakeBridge({ murtavine_knowledge_document_update_content: () => ({ revision: 'r2' }) });
});
afterEach(() => bridge.uninstall());

const editor = () => screen.getByRole('textbox', { name: 'Deck markdown source' });
const status = () => document.querySelector('.live-html-status')?.textContent ?? '';
const saves = () => bridge.calls.filter((c) => c.command === 'murtavine_knowledge_document_update_content');

/** Settles a held save and lets everything it chains finish. */
async function settle(running: { resolve: (value: { revision: string }) => void }, revision: string) {
  await act(async () => {
    running.resolve({ revision });
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

function edit(text: string) {
  fireEvent.click(screen.getByRole('button', { name: 'Edit markdown' }));
  fireEvent.change(editor(), { target: { value: text } });
}

describe('SlideDeckView', () => {
  it('draws its toolbar into the host and offers "Present" only when expanded', () => {
    const host = document.createElement('div');
    document.body.appendChild(host);
    const { rerender } = render(<SlideDeckView accessToken="t" document={doc()} toolbarHost={host} />);
    expect(host.querySelector('.slide-doc-toolbar')).not.toBeNull();
    expect(screen.queryByRole('button', { name: 'Present' })).toBeNull();
    rerender(<SlideDeckView accessToken="t" document={doc()} toolbarHost={host} isExpanded />);
    expect(screen.getByRole('button', { name: 'Present' }).title).toBe('Present (fullscreen)');
    host.remove();
  });

  it("prints the editor's unsaved text on the desktop, 998 by 728, self-printing, with the blank title trimmed", async () => {
    bridge.handlers.murtavine_print_document = () => null;
    const onPrintReady = vi.fn();
    const { unmount } = render(
      <SlideDeckView accessToken={null} document={doc({ title: '   ' })} onPrintReady={onPrintReady} />,
    );
    edit(`${CONTENT}\n---\n\n## Unsaved\n`);
    const print = onPrintReady.mock.calls.at(-1)?.[0] as () => void;
    print();
    await waitFor(() => expect(bridge.calls.map((c) => c.command)).toContain('murtavine_print_document'));
    const request = bridge.calls.find((c) => c.command === 'murtavine_print_document')?.args
      .request as Record<string, unknown>;
    expect(request).toMatchObject({ title: '', selfPrint: true, paperWidthPx: 998, paperHeightPx: 728 });
    expect(request.html).toContain('## Unsaved');
    expect(request.html).toContain('<title></title>');
    expect(request.html).toContain('var title = "Slides";');
    unmount();
    expect(onPrintReady).toHaveBeenLastCalledWith(null);
  });

  it.each([
    [
      'a failure with a message',
      new CommandFailure({ code: 'backend_error', message: 'Disk full', status: 500 }),
      'Disk full',
    ],
    ['a failure without one', new CommandFailure({ code: 'backend_error' }), 'Save failed.'],
    ['a plain text failure', new CommandFailure('Server said no'), 'Server said no'],
  ])('%s shows its text and keeps the edit unsaved', async (_name, failure, text) => {
    bridge.handlers.murtavine_knowledge_document_update_content = () => {
      throw failure;
    };
    render(<SlideDeckView accessToken="t" document={doc()} />);
    edit(`${CONTENT}x`);
    fireEvent.click(screen.getByRole('button', { name: 'Save now' }));
    await waitFor(() => expect(status()).toBe(text));
    expect(document.querySelector('.live-html-status--error')).not.toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('button', { name: 'Save now' })).toBeEnabled();
  });

  it('a stale refusal opens "This deck changed elsewhere." instead of an error', async () => {
    bridge.handlers.murtavine_knowledge_document_update_content = () => {
      throw new CommandFailure({ code: 'stale_revision', message: 'Revision moved', status: 409 });
    };
    render(<SlideDeckView accessToken="t" document={doc()} />);
    edit(`${CONTENT}x`);
    fireEvent.click(screen.getByRole('button', { name: 'Save now' }));
    const banner = await screen.findByRole('alert');
    expect(banner.textContent).toContain('This deck changed elsewhere.');
    expect(document.querySelector('.live-html-status--error')).toBeNull();
  });

  it('text typed while a save runs stays unsaved, so a change elsewhere then opens the conflict', async () => {
    const running = deferred<{ revision: string }>();
    bridge.handlers.murtavine_knowledge_document_update_content = () => running.promise;
    const onRemoteUpdate = vi.fn();
    const { rerender } = render(
      <SlideDeckView accessToken="t" document={doc()} onRemoteUpdate={onRemoteUpdate} />,
    );
    edit(`${CONTENT}a`);
    fireEvent.click(screen.getByRole('button', { name: 'Save now' }));
    fireEvent.change(editor(), { target: { value: `${CONTENT}ab` } });
    await settle(running, 'r2');
    expect(onRemoteUpdate).toHaveBeenCalledWith(`${CONTENT}a`, 'r2');
    expect(status()).toBe('Unsaved changes');
    rerender(<SlideDeckView accessToken="t" document={doc({ revision: 'r9', content: 'theirs' })} />);
    expect(screen.getByRole('alert').textContent).toContain('This deck changed elsewhere.');
    expect((editor() as HTMLTextAreaElement).value).toBe(`${CONTENT}ab`);
  });

  it('a save that ends after another document opened leaves that document alone', async () => {
    const running = deferred<{ revision: string }>();
    bridge.handlers.murtavine_knowledge_document_update_content = () => running.promise;
    const onRemoteUpdate = vi.fn();
    const { rerender } = render(
      <SlideDeckView accessToken="t" document={doc()} onRemoteUpdate={onRemoteUpdate} />,
    );
    edit(`${CONTENT}mine`);
    fireEvent.click(screen.getByRole('button', { name: 'Save now' }));
    rerender(
      <SlideDeckView
        accessToken="t"
        document={doc({ id: 'd2', path: '~/decks/b.md', content: 'other', revision: 'b1' })}
        onRemoteUpdate={onRemoteUpdate}
      />,
    );
    await settle(running, 'r2');
    expect(onRemoteUpdate).not.toHaveBeenCalled();
    expect((editor() as HTMLTextAreaElement).value).toBe('other');
    expect(status()).toBe('');
    expect(saves()).toHaveLength(1);
  });

  it('presents over the whole window even when full screen is refused, until Escape', async () => {
    const refuse = vi.fn(() => Promise.reject(new Error('denied')));
    Object.defineProperty(HTMLElement.prototype, 'requestFullscreen', { value: refuse, configurable: true });
    try {
      render(<SlideDeckView accessToken="t" document={doc()} isExpanded />);
      fireEvent.click(screen.getByRole('button', { name: 'Present' }));
      const overlay = document.body.querySelector(':scope > .slide-present-overlay');
      expect(overlay).not.toBeNull();
      expect(refuse).toHaveBeenCalledTimes(1);
      await waitFor(() =>
        expect(overlay?.querySelector('iframe')?.srcdoc).toContain('var presentation = true;'),
      );
      fireEvent.keyDown(window, { key: 'Escape' });
      expect(document.body.querySelector('.slide-present-overlay')).toBeNull();
    } finally {
      delete (HTMLElement.prototype as { requestFullscreen?: unknown }).requestFullscreen;
    }
  });
});
