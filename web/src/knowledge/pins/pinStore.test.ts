import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import {
  backfillPinnedApplications,
  getPinnedApplications,
  healDocumentId,
  NO_ACTIVE_INSTANCE,
  OLD_SIDEBAR_APPLICATIONS_KEY,
  pinApplication,
  PINNED_APPLICATIONS_CHANGED,
  PINNED_MIGRATION_MARKER_KEY,
  refreshPinnedApplications,
  setPinnedApplicationsInstance,
  unpinApplication,
  usePinnedApplications,
  type PinnedApplicationDto,
} from './pinStore';

const dto = (id: string, path: string, position: number, over: Partial<PinnedApplicationDto> = {}) => ({
  id,
  document_id: null,
  path,
  title: path,
  icon: 'map',
  position,
  created_at: 't',
  updated_at: 't',
  ...over,
});

let bridge: FakeBridge;
let service: PinnedApplicationDto[];
let instance = 0;

/** A fresh instance holding the given pins, read from the bridge as the frame would. */
async function signIn(pins: PinnedApplicationDto[]) {
  service = pins;
  instance += 1;
  setPinnedApplicationsInstance({ instanceId: `u${instance}@http://hub`, accessToken: 'tok' });
  await refreshPinnedApplications();
}

const ids = () => getPinnedApplications().map((pin) => pin.id);

beforeEach(() => {
  service = [];
  bridge = installFakeBridge({
    murtavine_pinned_apps_list: () => service,
    murtavine_pinned_apps_upsert: (args) =>
      dto(`srv-${String(args.path)}`, String(args.path), Number(args.position), {
        title: String(args.title),
        icon: String(args.icon),
        document_id: (args.documentId as string | null) ?? null,
      }),
    murtavine_pinned_apps_delete: () => null,
  });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  setPinnedApplicationsInstance({ instanceId: null });
  bridge.uninstall();
  vi.restoreAllMocks();
});

describe('pinApplication', () => {
  it('fails without an instance and changes nothing', async () => {
    setPinnedApplicationsInstance({ instanceId: null });
    await expect(pinApplication({ path: 'a', title: 'A', icon: 'map' })).rejects.toThrow(NO_ACTIVE_INSTANCE);
    expect(bridge.calls).toEqual([]);
  });

  it('pins into an empty list at -1, then before it at -2, shown first', async () => {
    await signIn([]);
    await pinApplication({ path: '~/a.html', title: 'A', icon: 'map' });
    await pinApplication({ path: '~/b.html', title: 'B', icon: 'map' });
    expect(getPinnedApplications().map((p) => [p.path, p.position])).toEqual([
      ['~/b.html', -2],
      ['~/a.html', -1],
    ]);
  });

  it('shows the optimistic pin at once, hiding an older pin of the same path, and sends the trimmed fields', async () => {
    await signIn([dto('p1', 'reports/q3/board.html', 3), dto('p2', 'other', 5)]);
    const answer = deferred<PinnedApplicationDto>();
    bridge.handlers.murtavine_pinned_apps_upsert = () => answer.promise;
    const pinning = pinApplication({ path: 'reports/q3/board.html', title: '   ', icon: ' ' });
    const [shown] = getPinnedApplications();
    expect(shown?.id).toMatch(/^__optimistic__\d+$/);
    expect(getPinnedApplications().map((p) => p.path)).toEqual(['reports/q3/board.html', 'other']);
    expect(bridge.calls.at(-1)?.args).toEqual({
      accessToken: 'tok',
      documentId: null,
      path: 'reports/q3/board.html',
      title: 'board.html',
      icon: 'layout-dashboard',
      position: 2,
    });
    answer.resolve(dto('p1', 'reports/q3/board.html', 9, { title: 'board.html' }));
    await pinning;
    // Swapped for the answer, then sorted by position.
    expect(ids()).toEqual(['p2', 'p1']);
  });

  it.each([
    ['a path of slashes', '///', 'Untitled'],
    ['a trailing slash', 'a/b/', 'b'],
  ])('titles %s', async (_name, path, title) => {
    await signIn([]);
    await pinApplication({ path, title: '', icon: 'map' });
    expect(bridge.calls.at(-1)?.args.title).toBe(title);
  });

  it('restores the list exactly when refused, the hidden pin of the same path included', async () => {
    await signIn([dto('p1', 'a', 1), dto('p2', 'b', 2)]);
    const before = getPinnedApplications();
    bridge.handlers.murtavine_pinned_apps_upsert = () => {
      throw new CommandFailure({ code: 'backend_error', message: 'no', status: 500 });
    };
    await expect(pinApplication({ path: 'b', title: 'B', icon: 'map' })).rejects.toEqual({
      code: 'backend_error',
      message: 'no',
      status: 500,
    });
    expect(getPinnedApplications()).toEqual(before);
    expect(console.error).toHaveBeenCalledWith(
      '[pinned-apps] pinApplication failed — rolled back optimistic insert',
      expect.anything(),
    );
  });
});

describe('unpinApplication', () => {
  it('puts a refused unpin back before the first larger position', async () => {
    await signIn([dto('a', 'a', 1), dto('b', 'b', 2), dto('c', 'c', 5)]);
    const answer = deferred<null>();
    bridge.handlers.murtavine_pinned_apps_delete = () => answer.promise;
    const unpinning = unpinApplication('b');
    expect(ids()).toEqual(['a', 'c']);
    answer.reject(new CommandFailure({ code: 'backend_error', message: 'down', status: 503 }));
    await expect(unpinning).rejects.toBeDefined();
    expect(ids()).toEqual(['a', 'b', 'c']);
    expect(console.error).toHaveBeenCalledWith(
      '[pinned-apps] unpinApplication failed — rolled back optimistic remove',
      expect.anything(),
    );
  });

  it('does nothing for an unknown id', async () => {
    await signIn([dto('a', 'a', 1)]);
    await unpinApplication('zzz');
    expect(bridge.calls.filter((c) => c.command === 'murtavine_pinned_apps_delete')).toEqual([]);
  });
});

describe('healDocumentId', () => {
  it('sets the id at once and keeps it when the upsert is refused', async () => {
    await signIn([dto('a', 'a', 1)]);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    bridge.handlers.murtavine_pinned_apps_upsert = () => {
      throw new CommandFailure({ code: 'backend_error', message: 'x', status: null });
    };
    healDocumentId('a', 'doc-1');
    expect(getPinnedApplications()[0]?.documentId).toBe('doc-1');
    await vi.waitFor(() =>
      expect(warn).toHaveBeenCalledWith(
        '[pinned-apps] healDocumentId upsert failed (non-blocking)',
        expect.anything(),
      ),
    );
    expect(getPinnedApplications()[0]?.documentId).toBe('doc-1');
    healDocumentId('a', 'doc-2');
    expect(getPinnedApplications()[0]?.documentId).toBe('doc-1');
  });
});

describe('instances and the hook', () => {
  it('empties on sign-out, reads again on sign-in, and redraws on the change event', async () => {
    await signIn([dto('a', 'a', 1)]);
    const { result } = renderHook(() => usePinnedApplications());
    expect(result.current.applications.map((p) => p.id)).toEqual(['a']);
    const events = vi.fn();
    window.addEventListener(PINNED_APPLICATIONS_CHANGED, events);
    act(() => setPinnedApplicationsInstance({ instanceId: null }));
    expect(result.current.applications).toEqual([]);
    expect(events).toHaveBeenCalled();
    window.removeEventListener(PINNED_APPLICATIONS_CHANGED, events);
    await act(() => signIn([dto('b', 'b', 1)]));
    expect(result.current.applications.map((p) => p.id)).toEqual(['b']);
  });

  it('stores a list under the instance that asked for it', async () => {
    await signIn([]);
    const first = `u${instance}@http://hub`;
    const answer = deferred<PinnedApplicationDto[]>();
    bridge.handlers.murtavine_pinned_apps_list = () => answer.promise;
    const refreshing = refreshPinnedApplications();
    setPinnedApplicationsInstance({ instanceId: 'other@http://hub', accessToken: 'tok2' });
    answer.resolve([dto('late', 'x', 1)]);
    await refreshing;
    expect(getPinnedApplications()).toEqual([]);
    setPinnedApplicationsInstance({ instanceId: first, accessToken: 'tok' });
    expect(ids()).toEqual(['late']);
  });
});

describe('backfillPinnedApplications', () => {
  const upserts = () =>
    bridge.calls.filter((c) => c.command === 'murtavine_pinned_apps_upsert').map((c) => c.args);

  it('moves the kept objects with their index as position, then marks and removes the old list', async () => {
    window.localStorage.setItem(
      OLD_SIDEBAR_APPLICATIONS_KEY,
      JSON.stringify([{ path: 'a', title: 'A' }, { title: 'no path' }, null, { path: 'c', icon: 'map' }]),
    );
    await signIn([]);
    await backfillPinnedApplications();
    expect(upserts()).toEqual([
      { accessToken: 'tok', documentId: null, path: 'a', title: 'A', icon: 'layout-dashboard', position: 0 },
      { accessToken: 'tok', documentId: null, path: 'c', title: '', icon: 'map', position: 2 },
    ]);
    expect(window.localStorage.getItem(PINNED_MIGRATION_MARKER_KEY)).toMatch(/^\d{4}-\d\d-\d\dT.*\.\d{3}Z$/);
    expect(window.localStorage.getItem(OLD_SIDEBAR_APPLICATIONS_KEY)).toBeNull();
    expect(bridge.calls.at(-1)?.command).toBe('murtavine_pinned_apps_list');
  });

  it.each([
    ['not JSON', '[{'],
    ['an object', '{"path":"a"}'],
  ])('counts an old list that is %s as empty', async (_name, raw) => {
    window.localStorage.setItem(OLD_SIDEBAR_APPLICATIONS_KEY, raw);
    await signIn([]);
    await backfillPinnedApplications();
    expect(upserts()).toEqual([]);
    expect(window.localStorage.getItem(PINNED_MIGRATION_MARKER_KEY)).not.toBeNull();
  });

  it('keeps the old list and no marker when an upsert fails, and moves nothing once marked', async () => {
    window.localStorage.setItem(OLD_SIDEBAR_APPLICATIONS_KEY, JSON.stringify([{ path: 'a' }, { path: 'b' }]));
    await signIn([]);
    bridge.handlers.murtavine_pinned_apps_upsert = (args) => {
      if (args.path === 'b') throw new CommandFailure({ code: 'backend_error', message: 'x', status: 500 });
      return dto('a', 'a', 0);
    };
    await backfillPinnedApplications();
    expect(window.localStorage.getItem(PINNED_MIGRATION_MARKER_KEY)).toBeNull();
    expect(window.localStorage.getItem(OLD_SIDEBAR_APPLICATIONS_KEY)).not.toBeNull();
    expect(bridge.calls.at(-1)?.command).toBe('murtavine_pinned_apps_list');

    window.localStorage.setItem(PINNED_MIGRATION_MARKER_KEY, '2026-01-01T00:00:00.000Z');
    bridge.calls.length = 0;
    await backfillPinnedApplications();
    expect(bridge.calls.map((c) => c.command)).toEqual(['murtavine_pinned_apps_list']);
  });
});
