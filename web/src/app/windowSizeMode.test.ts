import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../test/fakeBridge';
import { toLogicalSize, type LogicalSize } from '../platform/desktop';
import {
  applyWindowSizeMode,
  chooseWindowSizeMode,
  createWindowSizeModeSwitcher,
  WINDOW_SIZE_MODE_FAILED,
  type WindowSizeApi,
} from './windowSizeMode';

/** Records each native step; a step may be held open with `hold`. */
function fakeWindow(size: LogicalSize = { width: 1100, height: 760 }, restored = false) {
  const calls: string[] = [];
  const holds = new Map<string, Promise<void>>();
  const step = async (name: string) => {
    calls.push(name);
    await holds.get(name.split(' ')[0] ?? name);
  };
  const api: WindowSizeApi = {
    saveState: () => step('save'),
    setPersistence: (enabled) => step(`persistence ${enabled}`),
    setMinSize: (s) => step(`min ${s.width}x${s.height}`),
    innerSize: async () => {
      await step('innerSize');
      return size;
    },
    setSize: (s) => step(`size ${s.width}x${s.height}`),
    restoreState: async () => {
      await step('restore');
      return restored;
    },
  };
  return { api, calls, hold: (name: string, until: Promise<void>) => holds.set(name, until) };
}

const never = () => false;

describe('window size mode steps', () => {
  it.each([
    ['a large window shrinks', { width: 1100, height: 760 }, ['size 620x680']],
    ['only too tall shrinks too', { width: 600, height: 700 }, ['size 620x680']],
    ['a window that fits is left alone', { width: 600, height: 650 }, []],
    ['exactly the limit is left alone', { width: 620, height: 680 }, []],
  ])('compact: %s', async (_name, size, tail) => {
    const w = fakeWindow(size);
    await applyWindowSizeMode('compact', false, never, w.api);
    expect(w.calls).toEqual(['persistence false', 'min 560x620', 'innerSize', ...tail]);
  });

  it('compact saves the geometry first only when asked', async () => {
    const w = fakeWindow();
    await applyWindowSizeMode('compact', true, never, w.api);
    expect(w.calls.slice(0, 2)).toEqual(['save', 'persistence false']);
  });

  it('reads the inner size in logical pixels on a scaled display', () => {
    expect(toLogicalSize({ width: 900, height: 975, scaleFactor: 1.5 })).toEqual({ width: 600, height: 650 });
    expect(toLogicalSize({ width: 1650, height: 1140, scaleFactor: 1.5 })).toEqual({
      width: 1100,
      height: 760,
    });
    expect(toLogicalSize({ width: 800, height: 600 })).toEqual({ width: 800, height: 600 });
  });

  it.each([
    // Persistence comes last, so resizes on the way never overwrite the saved geometry.
    ['the saved geometry applies', true, ['min 900x640', 'restore', 'persistence true']],
    [
      'no saved geometry gives the default size',
      false,
      ['min 900x640', 'restore', 'size 1100x760', 'persistence true'],
    ],
  ])('workspace: %s', async (_name, restored, calls) => {
    const w = fakeWindow(undefined, restored);
    await applyWindowSizeMode('workspace', false, never, w.api);
    expect(w.calls).toEqual(calls);
  });

  it('a failing step is logged once and skips the rest', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const w = fakeWindow();
    w.api.setMinSize = async () => {
      w.calls.push('min');
      throw new Error('no window');
    };
    await applyWindowSizeMode('workspace', false, never, w.api);
    expect(w.calls).toEqual(['min']);
    expect(warn).toHaveBeenCalledWith(WINDOW_SIZE_MODE_FAILED, expect.any(Error));
  });
});

describe('choosing the mode', () => {
  it.each([
    [{ authReady: false, configuredBaseUrl: null, isLoggedIn: false }, 'workspace'],
    [{ authReady: true, configuredBaseUrl: null, isLoggedIn: false }, 'compact'],
    [{ authReady: true, configuredBaseUrl: 'https://hub', isLoggedIn: false }, 'compact'],
    [{ authReady: true, configuredBaseUrl: 'https://hub', isLoggedIn: true }, 'workspace'],
    [{ authReady: true, configuredBaseUrl: null, isLoggedIn: true }, 'compact'],
  ] as const)('%o is %s', (session, mode) => {
    expect(chooseWindowSizeMode(session)).toBe(mode);
  });

  it('saves only on a move from workspace to compact, never on the first choice', async () => {
    const w = fakeWindow();
    const switcher = createWindowSizeModeSwitcher(w.api, () => true);
    const saves = async (mode: 'compact' | 'workspace') => {
      w.calls.length = 0;
      await switcher.choose(mode);
      return w.calls.includes('save');
    };
    expect(await saves('compact')).toBe(false);
    expect(await saves('compact')).toBe(false);
    expect(await saves('workspace')).toBe(false);
    expect(await saves('compact')).toBe(true);
  });

  it('a newer choice stops an older one that waits for a native answer', async () => {
    const w = fakeWindow();
    const gate = deferred<void>();
    w.hold('min', gate.promise);
    const switcher = createWindowSizeModeSwitcher(w.api, () => true);
    const older = switcher.choose('workspace');
    w.hold('min', Promise.resolve());
    const newer = switcher.choose('compact');
    gate.resolve();
    await Promise.all([older, newer]);
    // The workspace run got no further than its first step.
    expect(w.calls.filter((c) => c.startsWith('min'))).toEqual(['min 900x640', 'min 560x620']);
    expect(w.calls).not.toContain('restore');
    expect(w.calls).not.toContain('persistence true');
    expect(w.calls).toContain('save');
  });

  it('does not save a compact window whose workspace run was cut short', async () => {
    const w = fakeWindow();
    const switcher = createWindowSizeModeSwitcher(w.api, () => true);
    await switcher.choose('workspace');
    await switcher.choose('compact');
    // A connect: workspace again, cut short by compact before the geometry came back.
    const gate = deferred<void>();
    w.hold('min', gate.promise);
    const older = switcher.choose('workspace');
    w.calls.length = 0;
    w.hold('min', Promise.resolve());
    const newer = switcher.choose('compact');
    gate.resolve();
    await Promise.all([older, newer]);
    expect(w.calls).not.toContain('restore');
    expect(w.calls).not.toContain('save');
    // A workspace run that finishes makes the next compact save again.
    await switcher.choose('workspace');
    w.calls.length = 0;
    await switcher.choose('compact');
    expect(w.calls[0]).toBe('save');
  });

  it('does nothing in a browser', async () => {
    const w = fakeWindow();
    await createWindowSizeModeSwitcher(w.api, () => false).choose('compact');
    expect(w.calls).toEqual([]);
  });
});
