import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { addressBarPlace, Navigation } from './navigation';

afterEach(() => {
  delete window.__MURTAVINE_IPC__;
  window.history.replaceState(null, '', '/');
});

describe('the place before the router exists', () => {
  it.each([
    ['', { pathname: '/', search: '' }],
    ['#/', { pathname: '/', search: '' }],
    ['#/register?redirect=%2Fsettings', { pathname: '/register', search: '?redirect=%2Fsettings' }],
    ['#settings', { pathname: '/settings', search: '' }],
    ['#/files#anchor', { pathname: '/files', search: '' }],
  ])('on the desktop, hash %j reads as the router would', (hash, place) => {
    installFakeBridge();
    window.history.replaceState(null, '', `/${hash}`);
    expect(addressBarPlace()).toEqual(place);
  });

  it('in a browser, the path and query are the place and a hash is not', () => {
    window.history.replaceState(null, '', '/register?login=1#/chat');
    expect(addressBarPlace()).toEqual({ pathname: '/register', search: '?login=1' });
  });
});

describe('navigation', () => {
  it('follows the address bar, then the router it creates from it', async () => {
    window.history.replaceState(null, '', '/files');
    const navigation = new Navigation();
    const moved = vi.fn();
    const stop = navigation.subscribe(moved);

    window.history.pushState(null, '', '/chat');
    window.dispatchEvent(new PopStateEvent('popstate'));
    expect(moved).toHaveBeenCalledTimes(1);
    expect(navigation.current().pathname).toBe('/chat');

    const { router } = await navigation.load();
    expect(router.state.location.pathname).toBe('/chat');
    expect(navigation.current()).toBe(router.state.location);

    moved.mockClear();
    await router.navigate('/files');
    expect(moved).toHaveBeenCalled();
    expect(navigation.current().pathname).toBe('/files');
    stop();
  });

  it('a navigation asked for before the router exists loads it and arrives, in order', async () => {
    const navigation = new Navigation();
    navigation.navigate('/register');
    navigation.navigate('/chat', { replace: true });
    const { router } = await navigation.load();
    await vi.waitFor(() => expect(router.state.location.pathname).toBe('/chat'));
    expect(router.state.historyAction).toBe('REPLACE');
    expect(navigation.failed()).toBeNull();
  });
});
