import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { stubFetch } from '../../test/fakeFetch';
import { createKnowledgeEventFeed } from '../knowledgeEventFeed';
import type { KnowledgeEvent } from '../knowledgeEvents';
import '../browserCommands';
import { FileBrowserPage } from './FileBrowserPage';
import { SELECTED_HINT_KEY, SELECTED_PATH_KEY } from './fileBrowserStorage';

let bridge: FakeBridge | undefined;
let feed = createKnowledgeEventFeed();
beforeEach(() => {
  feed = createKnowledgeEventFeed();
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:${Math.random()}`);
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
});
afterEach(() => {
  bridge?.uninstall();
  bridge = undefined;
  window.sessionStorage.clear();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const doc = (path: string, content = '# Doc', revision = 'r1') => ({
  id: path,
  path,
  title: '',
  content,
  revision,
  metadata: null,
});

const event = (id: number, path: string, payload: Record<string, unknown>): KnowledgeEvent => ({
  type: 'knowledge.event',
  event_id: id,
  event_type: 'knowledge.file_changed',
  action: 'updated',
  path,
  parent_path: null,
  payload,
});

function page(accessToken: string | null, knowledgeEvent: KnowledgeEvent | null = null) {
  return (
    <MemoryRouter>
      <FileBrowserPage accessToken={accessToken} knowledgeEvent={knowledgeEvent} knowledgeEvents={feed} />
    </MemoryRouter>
  );
}

/** An event as the shell hands it on: to the reactions, then as the latest one drawn. */
function deliver(view: ReturnType<typeof render>, knowledgeEvent: KnowledgeEvent) {
  act(() => feed.publish(knowledgeEvent));
  view.rerender(page('tok', knowledgeEvent));
}

const baseHandlers = {
  murtavine_knowledge_folders: () => ({ folders: [] }),
  murtavine_knowledge_tree: () => ({ entries: [] }),
};

describe('FileBrowserPage opening', () => {
  it('starts empty without a session and reopens the stored selection once signed in', async () => {
    window.sessionStorage.setItem(SELECTED_PATH_KEY, '~/raw/a.md');
    const view = render(page(null));
    expect(screen.getByText('Select a file')).toBeInTheDocument();
    bridge = installFakeBridge({ ...baseHandlers, murtavine_read_document_by_path: () => doc('~/raw/a.md') });
    view.rerender(page('tok'));
    expect(await screen.findByRole('heading', { name: 'a.md' })).toBeInTheDocument();
  });

  it('drops a late asset answer once a document was opened after it', async () => {
    const bytes = deferred<Response>();
    const fetches = stubFetch(() => bytes.promise);
    bridge = installFakeBridge({
      ...baseHandlers,
      murtavine_knowledge_tree: () => ({
        entries: [
          { name: 'pixel.png', path: 'workspace/pixel.png', type: 'file_asset', content_type: 'image/png' },
          { name: 'a.md', path: 'workspace/a.md', type: 'file' },
        ],
      }),
      murtavine_read_document_by_path: () => doc('workspace/a.md', '# Notes'),
    });
    const { container } = render(page('tok'));
    fireEvent.click(screen.getByRole('button', { name: 'Workspace' }));
    fireEvent.click(await screen.findByRole('button', { name: 'pixel.png' }));
    expect(screen.getByText('Loading workspace/pixel.png...')).toBeInTheDocument();
    expect(fetches.requests[0]?.url).toMatch(/\/knowledge\/file-assets\/workspace\/pixel\.png\/content$/);
    expect(fetches.requests[0]?.headers.Authorization).toBe('Bearer tok');
    fireEvent.click(screen.getByRole('button', { name: 'a.md' }));
    expect(await screen.findByRole('heading', { name: 'Notes' })).toBeInTheDocument();
    await act(async () =>
      bytes.resolve(new Response(new Uint8Array([1]), { headers: { 'Content-Type': 'image/png' } })),
    );
    expect(screen.getByRole('heading', { name: 'Notes' })).toBeInTheDocument();
    expect(container.querySelector('img')).toBeNull();
    expect(URL.createObjectURL).not.toHaveBeenCalled();
  });

  it('types an asset by the answer, not by the tree entry', async () => {
    stubFetch(() => new Response('%PDF', { headers: { 'Content-Type': 'application/pdf' } }));
    window.sessionStorage.setItem(SELECTED_PATH_KEY, '~/raw/report');
    window.sessionStorage.setItem(
      SELECTED_HINT_KEY,
      JSON.stringify({ type: 'file_asset', contentType: 'text/plain' }),
    );
    bridge = installFakeBridge(baseHandlers);
    const { container } = render(page('tok'));
    await waitFor(() => expect(container.querySelector('iframe.document-preview-pdf')).not.toBeNull());
    const blob = vi.mocked(URL.createObjectURL).mock.calls[0]?.[0] as Blob;
    expect(blob.type).toBe('application/pdf');
    expect(screen.getByRole('heading', { name: 'report' })).toBeInTheDocument();
  });

  it('fails an asset path with a dot segment as an opening, on this visit and the next', async () => {
    const fetches = stubFetch(() => new Response('x', { headers: { 'Content-Type': 'image/png' } }));
    bridge = installFakeBridge({
      ...baseHandlers,
      murtavine_knowledge_tree: () => ({
        entries: [
          { name: 'up.png', path: 'workspace/../up.png', type: 'file_asset', content_type: 'image/png' },
        ],
      }),
    });
    const first = render(page('tok'));
    fireEvent.click(screen.getByRole('button', { name: 'Workspace' }));
    fireEvent.click(await screen.findByRole('button', { name: 'up.png' }));
    expect(await screen.findByText('Unable to open file')).toBeInTheDocument();
    first.unmount();
    // The stored selection opens again on the next visit, and fails the same way.
    render(page('tok'));
    expect(await screen.findByText('Unable to open file')).toBeInTheDocument();
    expect(screen.getByRole('alert')).toHaveTextContent('Dot path segments are not allowed');
    expect(screen.getByRole('region', { name: 'File areas' })).toBeInTheDocument();
    expect(fetches.requests).toEqual([]);
  });

  it('shows the error record of the desktop as the fixed text and the request error of a browser as its message', async () => {
    window.sessionStorage.setItem(SELECTED_PATH_KEY, '~/raw/missing.md');
    bridge = installFakeBridge({
      ...baseHandlers,
      murtavine_read_document_by_path: () => {
        throw new CommandFailure({ code: 'not_found', message: 'Document not found', status: 404 });
      },
    });
    render(page('tok'));
    expect(await screen.findByText('Unable to open this document.')).toBeInTheDocument();
    expect(screen.getByText('Unable to open file')).toBeInTheDocument();
  });

  it('in a browser shows the request error of a failed read', async () => {
    window.sessionStorage.setItem(SELECTED_PATH_KEY, '~/raw/missing.md');
    stubFetch((request) =>
      request.url.includes('/knowledge/documents/')
        ? new Response(JSON.stringify({ detail: 'Document not found' }), { status: 404 })
        : new Response('{"folders":[]}'),
    );
    render(page('tok'));
    expect(await screen.findByText('Document not found')).toBeInTheDocument();
  });
});

describe('FileBrowserPage and knowledge events', () => {
  it('re-reads the shown document in place for a change without origin, and leaves its own saves alone', async () => {
    window.sessionStorage.setItem(SELECTED_PATH_KEY, '~/raw/a.md');
    let content = '# First';
    let reads = 0;
    const pending: Array<ReturnType<typeof deferred<unknown>>> = [];
    bridge = installFakeBridge({
      ...baseHandlers,
      murtavine_read_document_by_path: () => {
        reads += 1;
        if (reads === 1) return doc('~/raw/a.md', content);
        const answer = deferred<unknown>();
        pending.push(answer);
        return answer.promise;
      },
    });
    const view = render(page('tok'));
    expect(await screen.findByRole('heading', { name: 'First' })).toBeInTheDocument();
    deliver(view, event(3, '~/raw/a.md', { source: 'user', origin: 'this-window' }));
    deliver(view, event(4, '~/raw/other.md', { source: 'agent' }));
    expect(reads).toBe(1);
    deliver(view, event(5, '~/raw/a.md', { source: 'agent' }));
    expect(reads).toBe(2);
    // The document stays shown while it is read again.
    expect(screen.getByRole('heading', { name: 'First' })).toBeInTheDocument();
    expect(screen.queryByText(/Loading/)).toBeNull();
    content = '# Second';
    await act(async () => pending[0]?.resolve(doc('~/raw/a.md', content, 'r2')));
    await waitFor(() => expect(screen.getByRole('heading', { name: 'Second' })).toBeInTheDocument());
  });
});
