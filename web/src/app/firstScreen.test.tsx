import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import pageHtml from '../../index.html?raw';
import bootScript from '../../public/boot.js?raw';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { resetRestoreCacheForTests } from '../auth/restoreCache';
import { BASE_URL_STORAGE_KEY, resetServerOriginForTests } from '../platform/serverAddress';
import { App } from './App';
import { drawApplication } from './firstScreen';
import { THEME_STORAGE_KEY } from './theme';

const ADDRESS = 'https://hub.example';

/** The page as the build serves it: the carried screen in #root, then the boot script run. */
function loadPage(): HTMLElement {
  const page = new DOMParser().parseFromString(pageHtml, 'text/html');
  const root = page.getElementById('root');
  if (!root) throw new Error('index.html has no #root');
  document.body.replaceChildren(document.importNode(root, true));
  new Function(bootScript)();
  return document.getElementById('root') as HTMLElement;
}

function desktopBridge(): FakeBridge {
  return installFakeBridge({
    murtavine_set_base_url: () => null,
    murtavine_health: () => ({ ok: true, status: 'ok', baseUrl: `${ADDRESS}/v1`, root: '' }),
    murtavine_auth_config: () => ({
      registrationEnabled: false,
      allowedRegistrationDomains: [],
      knowledgeEventsEnabled: false,
    }),
    murtavine_auth_read_refresh_token: () => null,
    murtavine_auth_clear_refresh_token: () => null,
  });
}

let bridge: FakeBridge;
let drawn: Root | null;

beforeEach(() => {
  resetRestoreCacheForTests();
  resetServerOriginForTests();
  window.history.replaceState(null, '', '/');
  bridge = desktopBridge();
  drawn = null;
});

afterEach(() => {
  act(() => drawn?.unmount());
  bridge.uninstall();
  document.body.replaceChildren();
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('data-carried-screen');
});

const draw = (container: HTMLElement) => act(() => void (drawn = drawApplication(container)));
const carriedField = () => screen.getByLabelText('Murtavine URL');
const setAddressCalls = () => bridge.calls.filter((c) => c.command === 'murtavine_set_base_url');

describe('the carried connect screen', () => {
  it('is the connect screen the application draws, node for node', () => {
    const carried = loadPage().firstElementChild;
    const { container } = render(<App />);
    const drawnScreen = container.firstElementChild;
    // outerHTML first: on a difference it shows where.
    expect(carried?.outerHTML.length).toBe(drawnScreen?.outerHTML.length);
    expect(carried?.isEqualNode(drawnScreen)).toBe(true);
  });

  it('takes the focus and marks its paint before the application runs', async () => {
    loadPage();
    expect(document.activeElement).toBe(carriedField());
    await vi.waitFor(() => expect(performance.getEntriesByName('connect-screen-painted')).toHaveLength(1));
  });
});

describe('the application start', () => {
  const ENTRY = '/assets/entry.js';
  const started = () => document.head.querySelectorAll(`script[type="module"][src="${ENTRY}"]`).length;
  // The built page names its entry module, for the boot script to start.
  beforeEach(() => {
    performance.clearMarks('connect-screen-painted');
    const entry = document.createElement('meta');
    Object.assign(entry, { name: 'application-entry', content: ENTRY });
    document.head.append(entry);
  });
  afterEach(() => {
    for (const node of document.head.querySelectorAll('meta, script[type="module"]')) node.remove();
  });

  it('waits until the carried screen is on screen, then starts the application once', async () => {
    loadPage();
    expect(started()).toBe(0);
    await vi.waitFor(() => expect(performance.getEntriesByName('connect-screen-painted')).toHaveLength(1));
    expect(started()).toBe(1);
    await act(() => new Promise((resolve) => setTimeout(resolve, 300)));
    expect(started()).toBe(1);
  });

  it('starts the application at once when the carried screen is hidden', () => {
    localStorage.setItem(BASE_URL_STORAGE_KEY, ADDRESS);
    loadPage();
    expect(started()).toBe(1);
  });

  it('starts the application all the same when the page gets no frames', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      vi.stubGlobal('requestAnimationFrame', () => 0);
      loadPage();
      vi.advanceTimersByTime(249);
      expect(started()).toBe(0);
      vi.advanceTimersByTime(1);
      expect(started()).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the take-over', () => {
  it('keeps typed text and the focus, in a field that is now the application’s', async () => {
    const container = loadPage();
    const user = userEvent.setup();
    const carried = carriedField();
    await user.type(carried, ADDRESS);
    draw(container);
    const field = carriedField();
    expect(field).not.toBe(carried);
    expect(field).toHaveValue(ADDRESS);
    expect(field).toHaveFocus();
    // The application's own state holds the text: its submit sends it.
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    expect(await screen.findByRole('heading', { name: 'Sign in to Murtavine' })).toBeInTheDocument();
    expect(setAddressCalls().map((c) => c.args)).toEqual([{ baseUrl: ADDRESS }]);
  });

  it('keeps the focus where the user moved it', async () => {
    const container = loadPage();
    const user = userEvent.setup();
    await user.type(carriedField(), ADDRESS);
    await user.tab();
    expect(screen.getByRole('button', { name: 'Continue' })).toHaveFocus();
    draw(container);
    expect(screen.getByRole('button', { name: 'Continue' })).toHaveFocus();
    expect(carriedField()).toHaveValue(ADDRESS);
  });

  it('holds a submit made before it and makes it once the application is there', async () => {
    const container = loadPage();
    const user = userEvent.setup();
    await user.type(carriedField(), `${ADDRESS}{Enter}`);
    // Held: without the application nothing may leave the page.
    expect(setAddressCalls()).toEqual([]);
    expect(container.querySelector('form[data-submit-waiting]')).not.toBeNull();
    draw(container);
    expect(await screen.findByRole('heading', { name: 'Sign in to Murtavine' })).toBeInTheDocument();
    expect(setAddressCalls().map((c) => c.args)).toEqual([{ baseUrl: ADDRESS }]);
  });

  it('makes no submit the user did not make', async () => {
    const container = loadPage();
    await userEvent.setup().type(carriedField(), ADDRESS);
    draw(container);
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(setAddressCalls()).toEqual([]);
    expect(screen.getByRole('heading', { name: 'Enter your Murtavine URL' })).toBeInTheDocument();
  });
});

describe('a start the carried screen is not for', () => {
  it('a stored address hides it, and the application shows its session check in its place', async () => {
    localStorage.setItem(BASE_URL_STORAGE_KEY, ADDRESS);
    const container = loadPage();
    expect(document.documentElement.getAttribute('data-carried-screen')).toBe('hidden');
    draw(container);
    expect(document.documentElement.hasAttribute('data-carried-screen')).toBe(false);
    expect(screen.getByLabelText('Murtavine URL')).toHaveValue(ADDRESS);
    expect(await screen.findByRole('heading', { name: 'Sign in to Murtavine' })).toBeInTheDocument();
  });

  it('a stored dark theme is on the page before the application runs', () => {
    localStorage.setItem(THEME_STORAGE_KEY, 'dark');
    loadPage();
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });
});
