import { act, render, screen, waitFor } from '@testing-library/react';
import { createContext, useContext } from 'react';
import { createMemoryRouter, Outlet, RouterProvider } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubFetch } from '../test/fakeFetch';
import { GoogleCallbackPage } from './GoogleCallbackPage';
import {
  connectGoogleIntegration,
  GOOGLE_CONNECT_RECORD_KEY,
  INVALID_GOOGLE_URL,
  pageNavigation,
} from './googleConnect';

interface Session {
  accessToken: string | null;
  authReady: boolean;
  isLoggedIn: boolean;
}

const SIGNED_IN: Session = { accessToken: 'tok-1', authReady: true, isLoggedIn: true };
const SessionValue = createContext<Session>(SIGNED_IN);

function renderCallback(query: string, session: Session = SIGNED_IN) {
  const Layout = () => <Outlet context={useContext(SessionValue)} />;
  const router = createMemoryRouter(
    [
      {
        element: <Layout />,
        children: [
          { path: '/oauth/google/callback', element: <GoogleCallbackPage /> },
          { path: '/settings', element: <p>settings</p> },
          { path: '/', element: <p>home</p> },
        ],
      },
    ],
    { initialEntries: ['/chat', `/oauth/google/callback${query}`], initialIndex: 1 },
  );
  const draw = (value: Session) => (
    <SessionValue.Provider value={value}>
      <RouterProvider router={router} />
    </SessionValue.Provider>
  );
  const view = render(draw(session));
  return {
    router,
    location: () => `${router.state.location.pathname}${router.state.location.search}`,
    setSession: (next: Session) => view.rerender(draw(next)),
  };
}

const remember = (state: string | null) =>
  window.sessionStorage.setItem(GOOGLE_CONNECT_RECORD_KEY, JSON.stringify({ state }));

afterEach(() => window.sessionStorage.clear());

describe('the Google callback page', () => {
  it.each([
    ['a refusal', '?error=access_denied&state=s', '/settings?google=error&message=access_denied'],
    ['no state', '?code=c', '/settings?google=error&message=Missing%20Google%20callback%20parameters.'],
    [
      'an empty code',
      '?code=&state=s',
      '/settings?google=error&message=Missing%20Google%20callback%20parameters.',
    ],
  ])('%s goes back to the settings with the error, without an exchange', async (_case, query, target) => {
    remember('s');
    const { requests } = stubFetch();
    const view = renderCallback(query);
    await waitFor(() => expect(view.location()).toBe(target));
    expect(requests).toHaveLength(0);
    // Replaced, not pushed: Back leaves the flow.
    expect(view.router.state.historyAction).toBe('REPLACE');
  });

  it('exchanges the code once, in key order, and forgets the record', async () => {
    remember('st-1');
    const { requests } = stubFetch(() => new Response('{"connected":true}', { status: 200 }));
    const view = renderCallback('?code=c%2B1&state=st-1');
    expect(screen.getByText('Finishing Google connection…')).toBeInTheDocument();
    await waitFor(() => expect(view.location()).toBe('/settings?google=success'));
    expect(requests).toHaveLength(1);
    expect(requests[0]!.url).toMatch(/\/v1\/integrations\/google\/exchange$/);
    expect(requests[0]!.headers.Authorization).toBe('Bearer tok-1');
    expect(requests[0]!.body).toBe(
      JSON.stringify({
        runtime: 'web',
        code: 'c+1',
        state: 'st-1',
        redirect_uri: `${window.location.origin}/oauth/google/callback`,
      }),
    );
    expect(window.sessionStorage.getItem(GOOGLE_CONNECT_RECORD_KEY)).toBeNull();
  });

  it('the steps running again for a new token do not send the code twice', async () => {
    remember('st-1');
    let answer!: (r: Response) => void;
    const { requests } = stubFetch(() => new Promise<Response>((resolve) => (answer = resolve)));
    const view = renderCallback('?code=c&state=st-1');
    await waitFor(() => expect(requests).toHaveLength(1));
    view.setSession({ ...SIGNED_IN, accessToken: 'tok-2' });
    await act(async () => answer(new Response('{}', { status: 200 })));
    await waitFor(() => expect(view.location()).toBe('/settings?google=success'));
    expect(requests).toHaveLength(1);
  });

  it.each([
    ['no record of a connection', null],
    ['a record of another state', 'st-other'],
  ])('%s fails without an exchange', async (_case, recorded) => {
    if (recorded !== null) remember(recorded);
    const { requests } = stubFetch();
    const view = renderCallback('?code=c&state=st-1');
    await waitFor(() =>
      expect(view.location()).toBe('/settings?google=error&message=Google%20connection%20failed.'),
    );
    expect(requests).toHaveLength(0);
  });

  it("a refused exchange shows the failure and returns with the service's text", async () => {
    remember('st-1');
    stubFetch(
      () =>
        new Response(
          JSON.stringify({ error: { code: 'invalid_grant', message: 'Authorization code is not valid' } }),
          {
            status: 400,
          },
        ),
    );
    const view = renderCallback('?code=c&state=st-1');
    await waitFor(() =>
      expect(view.location()).toBe(
        `/settings?google=error&message=${encodeURIComponent('invalid_grant: Authorization code is not valid')}`,
      ),
    );
  });

  it('waits for the session restore, then sends a signed-out visitor to sign in', async () => {
    remember('st-1');
    const { requests } = stubFetch();
    const view = renderCallback('?code=c&state=st-1', {
      accessToken: null,
      authReady: false,
      isLoggedIn: false,
    });
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(view.location()).toBe('/oauth/google/callback?code=c&state=st-1');
    view.setSession({ accessToken: null, authReady: true, isLoggedIn: false });
    await waitFor(() => expect(view.location()).toBe('/?login=1&redirect=%2Fsettings'));
    expect(requests).toHaveLength(0);
  });
});

describe('the browser Google connect', () => {
  it('sends exactly runtime and redirect_uri, remembers the state, then leaves for the address', async () => {
    const assign = vi.spyOn(pageNavigation, 'assign').mockImplementation(() => undefined);
    const url = 'https://accounts.example.test/o/auth?client_id=x&state=st-9';
    const { requests } = stubFetch(() => new Response(JSON.stringify({ url }), { status: 200 }));
    await connectGoogleIntegration('tok-1');
    expect(requests[0]!.method).toBe('POST');
    expect(requests[0]!.url).toMatch(/\/v1\/integrations\/google\/url$/);
    expect(JSON.parse(String(requests[0]!.body))).toEqual({
      runtime: 'web',
      redirect_uri: `${window.location.origin}/oauth/google/callback`,
    });
    expect(JSON.parse(window.sessionStorage.getItem(GOOGLE_CONNECT_RECORD_KEY)!)).toEqual({ state: 'st-9' });
    expect(assign).toHaveBeenCalledWith(url);
  });

  it.each([['javascript:alert(document.cookie)'], ['data:text/html,<p>x</p>'], ['not a url'], [42]])(
    'refuses the address %s',
    async (url) => {
      const assign = vi.spyOn(pageNavigation, 'assign').mockImplementation(() => undefined);
      stubFetch(() => new Response(JSON.stringify({ url }), { status: 200 }));
      await expect(connectGoogleIntegration('tok-1')).rejects.toThrow(INVALID_GOOGLE_URL);
      expect(assign).not.toHaveBeenCalled();
      expect(window.sessionStorage.getItem(GOOGLE_CONNECT_RECORD_KEY)).toBeNull();
    },
  );
});
