import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BASE_URL_STORAGE_KEY, pageOriginId, serviceApiBase } from '../../platform';
import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { stubFetch } from '../../test/fakeFetch';
import { createKnowledgeEventFeed } from '../knowledgeEventFeed';
import type { KnowledgeEvent } from '../knowledgeEvents';
import { closedReaderState, type DocumentReaderState } from './readerTypes';
import { useDocumentReader, type DocumentReaderInputs } from './useDocumentReader';

const doc = (path: string, title = '', content = `# ${path}`) => ({
  id: `id-${path}`,
  path,
  title,
  content,
  revision: 'r1',
});

const notFound = () => {
  throw new CommandFailure({ code: 'not_found', message: 'No such document', status: 404 });
};

let bridge: FakeBridge;
let documents: Record<string, ReturnType<typeof doc>>;
let created: string[];
let revoked: string[];

beforeEach(() => {
  localStorage.setItem(BASE_URL_STORAGE_KEY, 'http://127.0.0.1:9/v1');
  documents = {};
  bridge = installFakeBridge({
    murtavine_read_document_by_path: ({ path }) => documents[path as string] ?? notFound(),
    murtavine_knowledge_tree: ({ path }) => {
      if (path === 'docs')
        return { entries: [{ path: 'docs/pic.png', type: 'file_asset', content_type: 'image/png' }] };
      return notFound();
    },
  });
  created = [];
  revoked = [];
  let next = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    next += 1;
    created.push(`blob:${next}`);
    return `blob:${next}`;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
});

afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  localStorage.clear();
});

function setup(overrides: Partial<DocumentReaderInputs> = {}) {
  const activeChatKeyRef = { current: 'local:a' as string | null };
  const setAppError = vi.fn();
  const requireLogin = vi.fn();
  const props: DocumentReaderInputs = {
    accessToken: 'token',
    activeChatKeyRef,
    knowledgeEvents: createKnowledgeEventFeed(),
    setAppError,
    requireLogin,
    ...overrides,
  };
  const hook = renderHook((p: DocumentReaderInputs) => useDocumentReader(p), { initialProps: props });
  const reader = () => hook.result.current;
  const pane = () => hook.result.current.documentReader;
  const reads = () => bridge.calls.filter((c) => c.command === 'murtavine_read_document_by_path');
  const publish = (event: KnowledgeEvent | null) => act(() => props.knowledgeEvents?.publish(event));
  return { hook, reader, pane, reads, props, publish, activeChatKeyRef, setAppError, requireLogin };
}

const event = (id: number, path: string, payload: Record<string, unknown> = {}): KnowledgeEvent => ({
  type: 'knowledge.event',
  event_id: id,
  event_type: 'document.updated',
  action: 'updated',
  path,
  parent_path: null,
  payload,
});

describe('opening', () => {
  it('a citation under workspace/{name} answers as the shorter path and keeps what was asked beneath', async () => {
    documents['docs/a.md'] = doc('docs/a.md', 'Guide A');
    const { reader, pane, reads } = setup();
    act(() =>
      reader().openSource({ id: 's1', kind: 'murtavine_document', path: 'workspace/acme/docs/a.md' }),
    );
    expect(pane()).toMatchObject({
      status: 'loading',
      path: 'workspace/acme/docs/a.md',
      title: 'workspace/acme/docs/a.md',
    });
    await waitFor(() => expect(pane().status).toBe('ready'));
    expect(pane()).toMatchObject({ path: 'docs/a.md', target: 'workspace/acme/docs/a.md', title: 'Guide A' });
    expect(reads().map((c) => c.args.path)).toEqual(['workspace/acme/docs/a.md', 'docs/a.md']);
  });

  it('a second open keeps the first visible; a third drops the second', async () => {
    documents['one.md'] = doc('one.md', 'One');
    documents['three.md'] = doc('three.md', 'Three');
    const second = deferred<unknown>();
    const { reader, pane } = setup();
    act(() => reader().openDocumentPath('one.md'));
    await waitFor(() => expect(pane().status).toBe('ready'));
    bridge.handlers.murtavine_read_document_by_path = ({ path }) =>
      path === 'two.md' ? second.promise : (documents[path as string] ?? notFound());
    act(() => reader().openDocumentPath('two.md'));
    expect(pane()).toMatchObject({ status: 'ready', path: 'one.md' });
    act(() => reader().openDocumentPath('three.md'));
    await waitFor(() => expect(pane().path).toBe('three.md'));
    await act(async () => second.resolve(doc('two.md', 'Two')));
    expect(pane()).toMatchObject({ status: 'ready', path: 'three.md' });
  });

  it.each([
    ['reserved root', { id: 's', kind: 'murtavine_document', path: 'raw/notes.md' }],
    ['other users', { id: 's', kind: 'murtavine_document', path: 'users/x/y.md' }],
  ])('a citation that may not be opened makes no request: %s', (_name, source) => {
    const { reader, pane, reads } = setup();
    act(() => reader().openSource(source));
    expect(pane()).toMatchObject({ status: 'error', error: 'This citation cannot be opened in Murtavine.' });
    expect(reads()).toEqual([]);
  });

  it('without a token nothing opens and the sign-in is asked for', () => {
    const { reader, pane, requireLogin } = setup({ accessToken: null });
    act(() => reader().openSource({ id: 's', kind: 'murtavine_document', path: 'docs/a.md' }));
    act(() => reader().openWikiTarget('docs/a.md'));
    expect(requireLogin.mock.calls).toEqual([
      ['Log in before opening sources.'],
      ['Log in before opening references.'],
    ]);
    expect(pane()).toEqual(closedReaderState);
  });

  it('a read failure shows the application error text', async () => {
    const { reader, pane } = setup();
    act(() => reader().openDocumentPath('docs/missing.md'));
    await waitFor(() => expect(pane().status).toBe('error'));
    expect(pane().error).toBe('not_found: No such document');
  });

  it('an image card opens as an asset without a tree listing', async () => {
    const { requests } = stubFetch(() => new Response('png', { headers: { 'Content-Type': 'image/png' } }));
    const { reader, pane } = setup();
    act(() =>
      reader().openMurtavinePath('docs/pic.png', 'pic.png', { type: 'file_asset', contentType: 'image/png' }),
    );
    await waitFor(() => expect(pane().status).toBe('ready'));
    expect(pane()).toMatchObject({
      view: 'asset',
      objectUrl: 'blob:1',
      contentType: 'image/png',
      title: 'pic.png',
    });
    expect(bridge.calls.map((c) => c.command)).toEqual([]);
    expect(requests[0]?.url).toBe(`${serviceApiBase()}/knowledge/file-assets/docs/pic.png/content`);
    expect(requests[0]?.headers.Authorization).toBe('Bearer token');
  });

  it('an SVG opens from a data URL: no object URL carries it at the application origin', async () => {
    const svg = '<svg xmlns="http://www.w3.org/2000/svg"/>';
    stubFetch(() => new Response(svg, { headers: { 'Content-Type': 'image/svg+xml' } }));
    const { reader, pane } = setup();
    act(() =>
      reader().openMurtavinePath('docs/logo.svg', '', { type: 'file_asset', contentType: 'image/svg+xml' }),
    );
    await waitFor(() => expect(pane().status).toBe('ready'));
    expect(pane()).toMatchObject({ view: 'asset', objectUrl: `data:image/svg+xml;base64,${btoa(svg)}` });
    expect(created).toEqual([]);
  });

  it('a failed asset fetch shows its message', async () => {
    stubFetch(() => new Response(JSON.stringify({ detail: 'Asset gone' }), { status: 404 }));
    const { reader, pane } = setup();
    act(() =>
      reader().openMurtavinePath('docs/pic.png', '', { type: 'file_asset', contentType: 'image/png' }),
    );
    await waitFor(() => expect(pane().status).toBe('error'));
    expect(pane().error).toBe('Asset gone');
    expect(created).toEqual([]);
  });

  it('a link in a document that does not read but lists as a folder opens the folder', async () => {
    bridge.handlers.murtavine_knowledge_tree = ({ path }) =>
      path === 'docs' ? { entries: [{ path: 'docs/guide', type: 'directory' }] } : notFound();
    const { reader, pane } = setup();
    act(() => reader().openWikiTarget('guide', 'docs/index.md'));
    await waitFor(() => expect(pane().status).toBe('ready'));
    expect(pane()).toMatchObject({ view: 'folder', path: 'docs/guide', title: 'guide' });
  });

  it.each([
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['https://example.test/a', true],
  ])('a citation URL %s opens only with a web scheme', async (url, opens) => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    bridge.uninstall();
    const { reader, setAppError } = setup();
    act(() => reader().openSource({ id: 'u', kind: 'web', url }));
    await waitFor(() => expect(setAppError).toHaveBeenCalledTimes(opens ? 1 : 2));
    expect(open).toHaveBeenCalledTimes(opens ? 1 : 0);
    if (!opens) expect(setAppError).toHaveBeenLastCalledWith('This link cannot be opened.');
  });
});

describe('the store of each chat', () => {
  it('switching restores each chat without a request, and a chat left loading comes back closed', async () => {
    documents['a.md'] = doc('a.md', 'A');
    const slow = deferred<unknown>();
    const { reader, pane, reads, activeChatKeyRef } = setup();
    act(() => reader().openDocumentPath('a.md'));
    await waitFor(() => expect(pane().status).toBe('ready'));

    act(() => reader().switchDocumentReaderToChat('local:b'));
    activeChatKeyRef.current = 'local:b';
    bridge.handlers.murtavine_read_document_by_path = () => slow.promise;
    act(() => reader().openDocumentPath('b.md'));
    expect(pane().status).toBe('loading');

    const before = reads().length;
    act(() => reader().switchDocumentReaderToChat('local:a'));
    activeChatKeyRef.current = 'local:a';
    expect(pane()).toMatchObject({ status: 'ready', path: 'a.md' });
    await act(async () => slow.resolve(doc('b.md')));
    expect(pane().path).toBe('a.md');

    act(() => reader().switchDocumentReaderToChat('local:b'));
    expect(pane()).toEqual(closedReaderState);
    // Shown closed, still stored as it was.
    expect(reader().documentReadersByChatKeyRef.current.get('local:b')?.status).toBe('loading');
    expect(reads().length).toBe(before);
  });

  it('an asset URL is revoked when its chat moves on, is deleted or signs out, not while another chat shows', async () => {
    stubFetch(() => new Response('x', { headers: { 'Content-Type': 'application/pdf' } }));
    documents['a.md'] = doc('a.md');
    const hint = { type: 'file_asset', contentType: 'application/pdf' };
    const { reader, pane, activeChatKeyRef, hook } = setup();

    act(() => reader().openMurtavinePath('r.pdf', '', hint));
    await waitFor(() => expect(pane().objectUrl).toBe('blob:1'));
    act(() => reader().switchDocumentReaderToChat('local:b'));
    activeChatKeyRef.current = 'local:b';
    act(() => reader().openMurtavinePath('s.pdf', '', hint));
    await waitFor(() => expect(pane().objectUrl).toBe('blob:2'));
    expect(revoked).toEqual([]);

    act(() => reader().openDocumentPath('a.md'));
    await waitFor(() => expect(pane().path).toBe('a.md'));
    expect(revoked).toEqual(['blob:2']);

    act(() => reader().switchDocumentReaderToChat('local:a'));
    activeChatKeyRef.current = 'local:a';
    expect(pane().objectUrl).toBe('blob:1');
    act(() => reader().deleteStoredDocumentReader('local:a'));
    expect(revoked).toEqual(['blob:2', 'blob:1']);

    act(() => reader().openMurtavinePath('t.pdf', '', hint));
    await waitFor(() => expect(pane().objectUrl).toBe('blob:3'));
    act(() => reader().clearStoredDocumentReaders());
    expect(revoked).toEqual(['blob:2', 'blob:1', 'blob:3']);

    act(() => reader().openMurtavinePath('u.pdf', '', hint));
    await waitFor(() => expect(pane().objectUrl).toBe('blob:4'));
    hook.unmount();
    expect(revoked).toContain('blob:4');
  });

  it('an asset read late for a chat no longer shown makes no object URL', async () => {
    const gate = deferred<Response>();
    stubFetch(() => gate.promise);
    const { reader, pane } = setup();
    act(() =>
      reader().openMurtavinePath('r.pdf', '', { type: 'file_asset', contentType: 'application/pdf' }),
    );
    act(() => reader().switchDocumentReaderToChat('local:b'));
    await act(async () =>
      gate.resolve(new Response('x', { headers: { 'Content-Type': 'application/pdf' } })),
    );
    expect(created).toEqual([]);
    expect(pane()).toEqual(closedReaderState);
  });
});

describe('knowledge events', () => {
  async function twoChatsReading(path: string) {
    documents[path] = doc(path, 'Shared', 'old');
    const ctx = setup();
    act(() => ctx.reader().openDocumentPath(path));
    await waitFor(() => expect(ctx.pane().status).toBe('ready'));
    act(() => ctx.reader().switchDocumentReaderToChat('local:b'));
    ctx.activeChatKeyRef.current = 'local:b';
    act(() => ctx.reader().openDocumentPath(path));
    await waitFor(() => expect(ctx.pane().status).toBe('ready'));
    return ctx;
  }

  it('a foreign change is read once and updates the readers of every chat', async () => {
    const ctx = await twoChatsReading('shared.md');
    const before = ctx.reads().length;
    documents['shared.md'] = { ...doc('shared.md', 'Shared', 'new'), revision: 'r2' };
    ctx.publish(event(5, 'shared.md', { origin: 'another-window' }));
    await waitFor(() => expect(ctx.pane().document?.content).toBe('new'));
    ctx.publish(event(5, 'shared.md', { origin: 'another-window' }));
    expect(ctx.reads().length).toBe(before + 1);
    const stored = ctx.reader().documentReadersByChatKeyRef.current;
    expect(stored.get('local:a')?.document?.content).toBe('new');
    expect(stored.get('local:b')?.document?.revision).toBe('r2');
  });

  it('a change in the middle of a burst is read', async () => {
    const ctx = await twoChatsReading('shared.md');
    const before = ctx.reads().length;
    documents['shared.md'] = { ...doc('shared.md', 'Shared', 'new'), revision: 'r2' };
    act(() => {
      for (const next of [event(4, 'a.md'), event(5, 'shared.md'), event(6, 'b.md')])
        ctx.props.knowledgeEvents?.publish(next);
    });
    await waitFor(() => expect(ctx.pane().document?.content).toBe('new'));
    expect(ctx.reads().length).toBe(before + 1);
  });

  it('after "sync_required" the same event number is read again', async () => {
    const ctx = await twoChatsReading('shared.md');
    const before = ctx.reads().length;
    const changed = event(5, 'shared.md', { origin: 'another-window' });
    ctx.publish(changed);
    await waitFor(() => expect(ctx.reads().length).toBe(before + 1));
    ctx.publish(null);
    ctx.publish({ ...changed });
    await waitFor(() => expect(ctx.reads().length).toBe(before + 2));
  });

  it.each([
    ['this window saved it', event(6, 'shared.md', { origin: pageOriginId })],
    ['another document changed', event(7, 'other.md', {})],
  ])('no read when %s', async (_name, knowledgeEvent) => {
    const ctx = await twoChatsReading('shared.md');
    const before = ctx.reads().length;
    ctx.publish(knowledgeEvent);
    await act(async () => undefined);
    expect(ctx.reads().length).toBe(before);
  });

  it('a failed refresh only warns and leaves the readers', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const ctx = await twoChatsReading('shared.md');
    delete documents['shared.md'];
    ctx.publish(event(8, 'shared.md'));
    await waitFor(() =>
      expect(warn).toHaveBeenCalledWith('Unable to refresh open Murtavine document after knowledge event.'),
    );
    expect(ctx.pane()).toMatchObject({ status: 'ready', path: 'shared.md' });
  });

  it('a content update from the pane reaches every ready reader of that path', async () => {
    const ctx = await twoChatsReading('shared.md');
    act(() => ctx.reader().updateOpenDocumentContent('shared.md', 'edited', 'r9'));
    expect(ctx.pane().document).toMatchObject({ content: 'edited', revision: 'r9' });
    const stored = ctx.reader().documentReadersByChatKeyRef.current.get('local:a') as DocumentReaderState;
    expect(stored.document).toMatchObject({ content: 'edited', revision: 'r9' });
  });
});
