import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import type { KnowledgeDocument } from '../fileBrowser/documentKinds';
import { liveHtmlDraftKey, readLiveHtmlDraft, writeLiveHtmlDraft } from './drafts';
import { LiveHtmlView } from './LiveHtmlView';

const PATH = '~/raw/board.html';
const doc = (
  revision: string,
  heading = 'Board',
  over: Partial<KnowledgeDocument> = {},
): KnowledgeDocument => ({
  id: 'd1',
  path: PATH,
  title: 'board.html',
  content: `<html><head></head><body><h1>${heading}</h1><main data-sync-root><p>x</p></main></body></html>`,
  revision,
  metadata: { live_sync: true },
  ...over,
});

let bridge: FakeBridge;
let saved: number;

const frameElement = () => document.querySelector('iframe.document-reader-html-frame') as HTMLIFrameElement;
const commit = (html: string, type = 'mv:commit') =>
  act(() => {
    window.dispatchEvent(
      new MessageEvent('message', { data: { type, html }, source: frameElement().contentWindow }),
    );
  });
const updates = () => bridge.calls.filter((c) => c.command === 'murtavine_knowledge_document_update_content');

beforeEach(() => {
  saved = 0;
  bridge = installFakeBridge({
    murtavine_knowledge_document_update_content: () => {
      saved += 1;
      return { revision: `own-${saved}` };
    },
  });
  vi.spyOn(console, 'debug').mockImplementation(() => undefined);
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

describe('LiveHtmlView', () => {
  it('ignores messages of any other window', async () => {
    render(<LiveHtmlView accessToken="t" document={doc('r0')} />);
    act(() => {
      window.dispatchEvent(
        new MessageEvent('message', {
          data: { type: 'mv:commit', html: '<main data-sync-root>x</main>' },
          source: window,
        }),
      );
    });
    await Promise.resolve();
    expect(updates()).toEqual([]);
  });

  it('keeps one save in flight and saves only the newest commit after it, on the answered revision', async () => {
    const first = deferred<unknown>();
    bridge.handlers.murtavine_knowledge_document_update_content = () => first.promise;
    render(<LiveHtmlView accessToken="t" document={doc('r0')} />);
    commit('<main data-sync-root>1</main>');
    commit('<main data-sync-root>2</main>');
    commit('<main data-sync-root>3</main>');
    expect(updates()).toHaveLength(1);
    bridge.handlers.murtavine_knowledge_document_update_content = () => ({ revision: 'r2' });
    await act(async () => first.resolve({ revision: 'r1' }));
    await waitFor(() => expect(updates()).toHaveLength(2));
    expect(updates()[1]?.args).toMatchObject({ revision: 'r1', path: PATH });
    expect(String(updates()[1]?.args.content)).toContain('<main data-sync-root>3</main><');
    expect(String(updates()[1]?.args.content)).toContain('<h1>Board</h1>');
  });

  it('drops the queued commit when the running save fails, keeping the work unsaved', async () => {
    const first = deferred<unknown>();
    bridge.handlers.murtavine_knowledge_document_update_content = () => first.promise;
    render(<LiveHtmlView accessToken="t" document={doc('r0')} />);
    commit('<main data-sync-root>1</main>');
    commit('<main data-sync-root>2</main>');
    await act(async () =>
      first.reject(new CommandFailure({ code: 'backend_error', message: 'Down', status: 503 })),
    );
    expect(await screen.findByText('Down')).toHaveClass('live-html-status--error');
    expect(updates()).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Save now' })).toBeEnabled();
  });

  it("a save still running for the last document neither holds up nor drops the next one's commits", async () => {
    const OTHER = '~/raw/other.html';
    const first = deferred<unknown>();
    bridge.handlers.murtavine_knowledge_document_update_content = ({ path }) =>
      path === PATH ? first.promise : { revision: `other-${updates().length}` };
    const { rerender } = render(<LiveHtmlView accessToken="t" document={doc('r0')} />);
    commit('<main data-sync-root>a</main>');
    expect(screen.getByText('Saving…')).toBeInTheDocument();
    rerender(<LiveHtmlView accessToken="t" document={doc('o0', 'Other', { id: 'd2', path: OTHER })} />);
    commit('<main data-sync-root>b</main>');
    await waitFor(() => expect(updates().map((c) => c.args.path)).toEqual([PATH, OTHER]));
    expect(await screen.findByText('Saved just now')).toBeInTheDocument();
    // The old document's late answer changes nothing here: the next save builds on this one's revision.
    await act(async () => first.resolve({ revision: 'r1' }));
    commit('<main data-sync-root>c</main>');
    await waitFor(() => expect(updates()).toHaveLength(3));
    expect(updates()[2]?.args).toMatchObject({ path: OTHER, revision: 'other-2' });
  });

  // A commit is the page's word only for its region: whatever else the message carries is left out.
  it.each([
    ['after the region', '<main data-sync-root>mine</main><script>steal()</script>', 'mine'],
    ['before the region', '<img src="x" onerror="steal()"><main data-sync-root>mine</main>', 'mine'],
    [
      'around it, nested alike',
      '<main><main data-sync-root><main>in</main></main></main>',
      '<main>in</main>',
    ],
  ])('saves only the region of a commit with markup %s', async (_name, html, inner) => {
    render(<LiveHtmlView accessToken="t" document={doc('r0')} />);
    commit(html);
    await waitFor(() => expect(updates()).toHaveLength(1));
    expect(updates()[0]?.args.content).toBe(
      `<html><head></head><body><h1>Board</h1><main data-sync-root>${inner}</main></body></html>`,
    );
  });

  it('saves nothing of a commit without a region', async () => {
    render(<LiveHtmlView accessToken="t" document={doc('r0')} />);
    commit('<script>steal()</script>');
    expect(
      await screen.findByText(
        'Could not locate the editable region — save aborted. Try refreshing the document.',
      ),
    ).toBeInTheDocument();
    expect(updates()).toEqual([]);
  });

  it('stops at a region it cannot find, saying so', async () => {
    render(
      <LiveHtmlView accessToken="t" document={doc('r0', 'B', { content: '<div data-sync-root><p>open' })} />,
    );
    commit('<div data-sync-root>new</div>');
    expect(
      await screen.findByText(
        'Could not locate the editable region — save aborted. Try refreshing the document.',
      ),
    ).toBeInTheDocument();
    expect(updates()).toEqual([]);
  });

  it('saves a region written in upper case', async () => {
    render(
      <LiveHtmlView
        accessToken="t"
        document={doc('r0', 'B', { content: '<BODY><DIV data-sync-root>old</DIV></BODY>' })}
      />,
    );
    commit('<div data-sync-root="">new</div>');
    await waitFor(() => expect(updates()).toHaveLength(1));
    expect(updates()[0]?.args.content).toBe('<BODY><div data-sync-root="">new</div></BODY>');
  });

  it.each([
    ['after 50 own saves the first is still its own', 50, 'own-1', false],
    ['after 51 the set holds only the newest, so the first is adopted', 51, 'own-1', true],
    ['after 51 the newest is still its own', 51, 'own-51', false],
  ])('%s', async (_name, count, handed, adopted) => {
    const { rerender } = render(<LiveHtmlView accessToken="t" document={doc('r0')} />);
    for (let i = 1; i <= count; i += 1) {
      commit(`<main data-sync-root>${i}</main>`);
      await waitFor(() => expect(saved).toBe(i));
    }
    await waitFor(() => expect(screen.getByText(/^Saved /)).toBeInTheDocument());
    // Back at a revision it already moved past: another revision of the same document.
    rerender(<LiveHtmlView accessToken="t" document={doc(handed, 'Handed over')} />);
    expect(frameElement().getAttribute('srcdoc')?.includes('Handed over')).toBe(adopted);
    expect(document.querySelector('.live-html-conflict')).toBeNull();
  });

  it('turns a revision from elsewhere into a conflict while it holds unsaved work', () => {
    const { rerender } = render(
      <LiveHtmlView accessToken="t" document={doc('r0', 'Board', { metadata: { live_sync: false } })} />,
    );
    commit('<main data-sync-root>mine</main>', 'mv:dirty');
    rerender(
      <LiveHtmlView
        accessToken="t"
        document={doc('r5', 'Elsewhere', { metadata: { live_sync: false } })}
        lastKnowledgeEventSource="agent"
      />,
    );
    expect(screen.getByRole('alert')).toHaveTextContent('This document changed elsewhere.');
    expect(screen.getByText('Updated by agent')).toBeInTheDocument();
    expect(frameElement().getAttribute('srcdoc')).toContain('<h1>Board</h1>');
  });

  it.each([
    ['equal to the region is stale: removed, no offer', '<main data-sync-root><p>x</p></main>', false],
    ['that differs is offered', '<main data-sync-root><p>draft</p></main>', true],
  ])('a draft %s', (_name, html, offered) => {
    writeLiveHtmlDraft(PATH, 'r0', html);
    writeLiveHtmlDraft(PATH, 'older', html);
    render(<LiveHtmlView accessToken="t" document={doc('r0')} />);
    expect(screen.queryByText('You have unsaved changes from a previous session.') !== null).toBe(offered);
    expect(readLiveHtmlDraft(PATH, 'r0') !== null).toBe(offered);
    expect(window.localStorage.getItem(liveHtmlDraftKey(PATH, 'older')) !== null).toBe(offered);
  });
});
