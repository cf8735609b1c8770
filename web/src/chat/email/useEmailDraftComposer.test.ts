import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubFetch, type RecordedRequest } from '../../test/fakeFetch';
import { EMAIL_TEXTS, type EmailDraft } from './emailDrafts';
import { useEmailDraftComposer } from './useEmailDraftComposer';

const draft = (id: string, status = 'staged'): EmailDraft => ({
  id,
  status,
  provider: 'gmail',
  to: [`${id}@x.io`],
  subject: `Subject ${id}`,
  bodyMarkdown: `Body ${id}`,
});

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

interface Service {
  listings: EmailDraft[][];
  answer?: (request: RecordedRequest) => Response | undefined;
}

function serve(service: Service) {
  return stubFetch((request) => {
    const special = service.answer?.(request);
    if (special) return special;
    if (request.url.endsWith('/email-drafts')) {
      const drafts = service.listings.length > 1 ? service.listings.shift()! : service.listings[0]!;
      return json(200, { drafts });
    }
    if (request.url.endsWith('/render-preview')) {
      const body = JSON.parse(String(request.body)) as { subject: string };
      return json(200, { renderedPreviewHtml: `<p>${body.subject}</p>` });
    }
    return new Response(null, { status: 204 });
  });
}

const listings = (requests: RecordedRequest[]) =>
  requests.filter((r) => r.url.endsWith('/email-drafts')).length;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('useEmailDraftComposer', () => {
  it('opens only the staged drafts, with ids encoded as one segment', async () => {
    const { requests } = serve({ listings: [[draft('a'), draft('sent', 'sent'), draft('b')]] });
    const { result } = renderHook(() => useEmailDraftComposer('tok'));
    await act(() => result.current.openForConversation('c/1?x'));
    expect(result.current.state.status).toBe('open');
    expect(result.current.state.drafts.map((d) => d.id)).toEqual(['a', 'b']);
    expect(result.current.state.edits.a?.to).toBe('a@x.io');
    expect(requests[0]?.url).toMatch(/\/chat-conversations\/c%2F1%3Fx\/email-drafts$/);
    expect(requests[0]?.headers.Authorization).toBe('Bearer tok');
  });

  it.each([
    ['no staged draft', () => json(200, { drafts: [draft('a', 'sent')] }), ''],
    ['a 403', () => json(403, { detail: 'Forbidden' }), EMAIL_TEXTS.accessExpired],
    ['a 404', () => json(404, { detail: 'Not found' }), EMAIL_TEXTS.gone],
  ])('is unavailable after %s', async (_name, answer, error) => {
    stubFetch(answer);
    const { result } = renderHook(() => useEmailDraftComposer('tok'));
    await act(() => result.current.openForConversation('c1'));
    expect(result.current.state).toMatchObject({ status: 'unavailable', drafts: [], error });
  });

  it('does nothing without a token', async () => {
    const { requests } = serve({ listings: [[draft('a')]] });
    const { result } = renderHook(() => useEmailDraftComposer(null));
    await act(() => result.current.openForConversation('c1'));
    act(() => result.current.refreshForIncomingDraft('c1', 0));
    expect(requests).toEqual([]);
    expect(result.current.state.status).toBe('closed');
  });

  it('keeps listing 500 ms apart while no new draft is staged: known count 1, five more listings, then the draft', async () => {
    const one = [draft('old')];
    const { requests } = serve({ listings: [one, one, one, one, one, [draft('old'), draft('new')]] });
    const { result } = renderHook(() => useEmailDraftComposer('tok'));
    act(() => result.current.refreshForIncomingDraft('c1', 1));
    expect(result.current.state.status).toBe('loading');
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(listings(requests)).toBe(1);
    for (let attempt = 2; attempt <= 5; attempt += 1) {
      await act(() => vi.advanceTimersByTimeAsync(499));
      expect(listings(requests)).toBe(attempt - 1);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(listings(requests)).toBe(attempt);
      expect(result.current.state.status).toBe('loading');
    }
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(listings(requests)).toBe(6);
    expect(result.current.state.status).toBe('open');
    expect(result.current.state.drafts.map((d) => d.id)).toEqual(['old', 'new']);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(listings(requests)).toBe(6);
  });

  it('never takes an open composer back to loading or unavailable, and keeps its edits', async () => {
    let fail = false;
    const { requests } = serve({
      listings: [[draft('a')]],
      answer: () => (fail ? json(500, { detail: 'down' }) : undefined),
    });
    const { result } = renderHook(() => useEmailDraftComposer('tok'));
    await act(() => result.current.openForConversation('c1'));
    act(() => result.current.editField('a', 'subject', 'Mine'));
    fail = true;
    act(() => result.current.refreshForIncomingDraft('c1', 1));
    expect(result.current.state.status).toBe('open');
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(listings(requests)).toBe(1 + 6);
    expect(result.current.state).toMatchObject({ status: 'open', error: '' });
    fail = false;
    act(() => result.current.refreshForIncomingDraft('c1', 0));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.state.edits.a?.subject).toBe('Mine');
  });

  it('a new draft whose id names an Object member gets its own edit', async () => {
    serve({ listings: [[draft('a')], [draft('a'), draft('constructor')]] });
    const { result } = renderHook(() => useEmailDraftComposer('tok'));
    await act(() => result.current.openForConversation('c1'));
    act(() => result.current.refreshForIncomingDraft('c1', 1));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.state.drafts.map((d) => d.id)).toEqual(['a', 'constructor']);
    expect(Object.hasOwn(result.current.state.edits, 'constructor')).toBe(true);
    expect(result.current.state.edits.constructor).toMatchObject({ subject: 'Subject constructor' });
  });

  it('drops a listing still in flight when the composer goes away, and lists no more', async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    // The first listing answers only once the window has gone; none staged yet, so it would retry.
    const { requests } = stubFetch(async () => {
      if (listings(requests) === 1) await held;
      return json(200, { drafts: [] });
    });
    const { result, unmount } = renderHook(() => useEmailDraftComposer('tok'));
    act(() => result.current.refreshForIncomingDraft('c1', 0));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(listings(requests)).toBe(1);
    unmount();
    release();
    await vi.advanceTimersByTimeAsync(5000);
    expect(listings(requests)).toBe(1);
  });

  it('shows the load error after the sixth failed attempt of a refresh', async () => {
    stubFetch(() => json(403, { detail: 'no' }));
    const { result } = renderHook(() => useEmailDraftComposer('tok'));
    act(() => result.current.refreshForIncomingDraft('c1'));
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(result.current.state.status).toBe('loading');
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(result.current.state).toMatchObject({ status: 'unavailable', error: EMAIL_TEXTS.accessExpired });
  });

  it('renders one preview, of the last edited draft, 600 ms after the edit', async () => {
    const { requests } = serve({ listings: [[draft('a'), draft('b')]] });
    const { result } = renderHook(() => useEmailDraftComposer('tok'));
    await act(() => result.current.openForConversation('c1'));
    act(() => result.current.editField('a', 'body', 'typed in a'));
    await act(() => vi.advanceTimersByTimeAsync(300));
    act(() => result.current.editField('b', 'subject', 'New b'));
    await act(() => vi.advanceTimersByTimeAsync(599));
    const previews = () => requests.filter((r) => r.url.endsWith('/render-preview'));
    expect(previews()).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(previews().map((r) => r.url)).toEqual([expect.stringMatching(/email-drafts\/b\/render-preview$/)]);
    expect(JSON.parse(String(previews()[0]?.body))).toEqual({
      to: ['b@x.io'],
      cc: [],
      bcc: [],
      subject: 'New b',
      body: 'Body b',
    });
    expect(result.current.state.edits.b?.renderedPreviewHtml).toBe('<p>New b</p>');
    expect(result.current.state.edits.a?.renderedPreviewHtml).toBe('');
  });

  it('sends: the sound, the draft removed with the index held, the last one closing the composer', async () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    const { requests } = serve({ listings: [[draft('a'), draft('b'), draft('c')]] });
    const { result } = renderHook(() => useEmailDraftComposer('tok'));
    await act(() => result.current.openForConversation('c1'));
    act(() => result.current.setActiveIndex(2));
    act(() => result.current.editField('c', 'to', 'x@x.io, y@x.io; ;z@x.io'));
    await act(() => result.current.send('c'));
    const sent = requests.find((r) => r.url.endsWith('/c/send'));
    expect(JSON.parse(String(sent?.body)).to).toEqual(['x@x.io', 'y@x.io', 'z@x.io']);
    expect(play).toHaveBeenCalledTimes(1);
    expect(result.current.state).toMatchObject({ status: 'open', activeIndex: 1 });
    expect(result.current.state.drafts.map((d) => d.id)).toEqual(['a', 'b']);
    await act(() => result.current.discard('b'));
    expect(requests.some((r) => r.url.endsWith('/b/cancel') && r.body === '{}')).toBe(true);
    expect(play).toHaveBeenCalledTimes(1);
    await act(() => result.current.send('a'));
    expect(result.current.state).toEqual({
      status: 'closed',
      drafts: [],
      activeIndex: 0,
      edits: {},
      error: '',
    });
  });

  it('keeps the draft with the service message when a send fails, and reloads on "already_resolved"', async () => {
    let sendAnswer = json(502, { detail: 'Mailbox unavailable' });
    const { requests } = serve({
      listings: [[draft('a'), draft('b')], [draft('b')]],
      answer: (r) => (r.url.endsWith('/send') ? sendAnswer : undefined),
    });
    const { result } = renderHook(() => useEmailDraftComposer('tok'));
    await act(() => result.current.openForConversation('c1'));
    await act(() => result.current.send('a'));
    expect(result.current.state).toMatchObject({ status: 'open', error: 'Mailbox unavailable' });
    expect(result.current.state.drafts).toHaveLength(2);
    sendAnswer = json(409, { detail: { code: 'already_resolved', message: 'Draft already sent' } });
    await act(() => result.current.send('a'));
    expect(listings(requests)).toBe(2);
    expect(result.current.state).toMatchObject({ status: 'open', error: '' });
    expect(result.current.state.drafts.map((d) => d.id)).toEqual(['b']);
  });

  it('discards even when the service refuses, and a reset drops a pending refresh', async () => {
    const { requests } = serve({
      listings: [[draft('a')]],
      answer: (r) => (r.url.endsWith('/cancel') ? json(500, { detail: 'no' }) : undefined),
    });
    const { result } = renderHook(() => useEmailDraftComposer('tok'));
    await act(() => result.current.openForConversation('c1'));
    await act(() => result.current.discard('a'));
    expect(result.current.state.status).toBe('closed');
    act(() => result.current.refreshForIncomingDraft('c1', 5));
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => result.current.reset());
    const before = listings(requests);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(listings(requests)).toBe(before);
    expect(result.current.state.status).toBe('closed');
  });
});
