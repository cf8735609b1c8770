// Where the window is and how it moves, before and after the router exists.
// The router is a chunk of its own: the connect and sign-in screens draw from
// the address bar alone, and the router takes over once routed content is drawn
// or a navigation asks for it. It is created from the address bar, so both agree.
import type { ComponentType, ReactNode } from 'react';
import type { createBrowserRouter } from 'react-router-dom';
import { isDesktopRuntime } from '../platform';

export type AppRouter = ReturnType<typeof createBrowserRouter>;

export interface Place {
  pathname: string;
  search: string;
}

export interface RoutedContentProps {
  router: AppRouter;
  children?: ReactNode;
}

export interface LoadedRouter {
  router: AppRouter;
  RoutedContent: ComponentType<RoutedContentProps>;
}

export interface NavigateOptions {
  replace?: boolean;
}

/** The place the address bar shows: its hash on the desktop, its path in a browser. */
export function addressBarPlace(): Place {
  if (!isDesktopRuntime()) return { pathname: window.location.pathname, search: window.location.search };
  const hash = window.location.hash.replace(/^#/, '');
  const path = hash.split('#')[0] ?? '';
  const query = path.indexOf('?');
  const pathname = query < 0 ? path : path.slice(0, query);
  return {
    pathname: pathname.startsWith('/') ? pathname : `/${pathname}`,
    search: query < 0 ? '' : path.slice(query),
  };
}

const loadRoutes = () => import('./routes');

export class Navigation {
  private router: AppRouter | null;
  private loading: Promise<LoadedRouter> | null = null;
  private readonly listeners = new Set<() => void>();
  private place: Place = addressBarPlace();
  private failure: { error: unknown } | null = null;
  private stopFollowing: () => void = () => undefined;

  /** A router given here is used from the start; otherwise one is created on first need. */
  constructor(router?: AppRouter) {
    this.router = router ?? null;
  }

  readonly current = (): Place => this.router?.state.location ?? this.place;

  /** Why a navigation could not be made: the router's script did not load. */
  readonly failed = (): { error: unknown } | null => this.failure;

  readonly subscribe = (listener: () => void): (() => void) => {
    if (this.listeners.size === 0) this.follow();
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size === 0) {
        this.stopFollowing();
        this.stopFollowing = () => undefined;
      }
    };
  };

  /** The router and what draws routed content, loaded and created once. */
  readonly load = (): Promise<LoadedRouter> => {
    if (this.loading !== null) return this.loading;
    const loading = loadRoutes().then((routes) => {
      if (this.router === null) {
        this.router = routes.createAppRouter();
        // Whoever followed the address bar now follows the router.
        if (this.listeners.size > 0) this.follow();
        this.notify();
      }
      return { router: this.router, RoutedContent: routes.RoutedContent };
    });
    this.loading = loading;
    loading.then(
      // Marked settled the way React reads it, so that later drawings take it at once.
      (value) => Object.assign(loading, { status: 'fulfilled', value }),
      // Not kept when it fails: the next drawing or navigation tries again.
      () => (this.loading = null),
    );
    return loading;
  };

  readonly navigate = (path: string, options?: NavigateOptions): void => {
    const go = (router: AppRouter) => void router.navigate(path, { replace: options?.replace ?? false });
    if (this.router !== null) {
      go(this.router);
      return;
    }
    this.load().then(
      ({ router }) => go(router),
      (error: unknown) => {
        // Shown, not swallowed: a click that leads nowhere would look like a dead button.
        this.failure = { error };
        this.notify();
      },
    );
  };

  private follow() {
    this.stopFollowing();
    if (this.router !== null) {
      this.stopFollowing = this.router.subscribe(() => this.notify());
      return;
    }
    const onAddressChange = () => {
      this.place = addressBarPlace();
      this.notify();
    };
    // The address may have moved while nobody followed it.
    const now = addressBarPlace();
    if (now.pathname !== this.place.pathname || now.search !== this.place.search) this.place = now;
    window.addEventListener('popstate', onAddressChange);
    window.addEventListener('hashchange', onAddressChange);
    this.stopFollowing = () => {
      window.removeEventListener('popstate', onAddressChange);
      window.removeEventListener('hashchange', onAddressChange);
    };
  }

  private notify() {
    for (const listener of this.listeners) listener();
  }
}
