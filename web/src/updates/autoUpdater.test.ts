import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../test/fakeBridge';

type Updater = typeof import('./autoUpdater');

const CHECK = 'shell:updater.check';
const INSTALL = 'shell:updater.downloadAndInstall';
const UPDATE = { currentVersion: '1.7.1', version: '1.7.2', date: null, body: 'Fixes', rawJson: {} };
const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';
const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36';

// The module holds its status per page: each test loads a fresh copy.
async function loadUpdater(): Promise<Updater> {
  vi.resetModules();
  return import('./autoUpdater');
}

const calls = (bridge: FakeBridge, command: string) =>
  bridge.calls.filter((c) => c.command === command).length;

let bridge: FakeBridge | undefined;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(LINUX_UA);
});

afterEach(() => {
  bridge?.uninstall();
  bridge = undefined;
  vi.useRealTimers();
});

describe('in a plain browser', () => {
  it('starts no timer, checks nothing and stays idle', async () => {
    const updater = await loadUpdater();
    await updater.startAutoUpdater();
    await updater.runUpdateCheck();
    expect(vi.getTimerCount()).toBe(0);
    expect(updater.getUpdateStatus()).toEqual({ installing: false, readyForRestart: false });
    await expect(updater.readAppVersion()).rejects.toThrow();
  });
});

describe('on the desktop', () => {
  it('checks at start and then every 600,000 ms, with one timer however often it is started', async () => {
    bridge = installFakeBridge({ [CHECK]: () => null });
    const updater = await loadUpdater();
    await updater.startAutoUpdater();
    await updater.startAutoUpdater();
    expect(updater.updateCheckIntervalMs).toBe(600_000);
    expect(vi.getTimerCount()).toBe(1);
    expect(calls(bridge, CHECK)).toBe(2);

    await vi.advanceTimersByTimeAsync(599_999);
    expect(calls(bridge, CHECK)).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls(bridge, CHECK)).toBe(3);
    await vi.advanceTimersByTimeAsync(600_000 * 2);
    expect(calls(bridge, CHECK)).toBe(5);
    // No update: the status never changed.
    expect(updater.getUpdateStatus()).toEqual({ installing: false, readyForRestart: false });
  });

  it('does not start a second check while one is waiting', async () => {
    const pending = deferred<unknown>();
    bridge = installFakeBridge({ [CHECK]: () => pending.promise });
    const updater = await loadUpdater();
    const first = updater.startAutoUpdater();
    await vi.advanceTimersByTimeAsync(600_000 * 3);
    void updater.runUpdateCheck();
    expect(calls(bridge, CHECK)).toBe(1);

    pending.resolve(null);
    await first;
    await updater.runUpdateCheck();
    expect(calls(bridge, CHECK)).toBe(2);
  });

  it('installs a found update, then offers the restart and skips later ticks', async () => {
    const install = deferred<unknown>();
    bridge = installFakeBridge({ [CHECK]: () => UPDATE, [INSTALL]: () => install.promise });
    const updater = await loadUpdater();
    const seen: unknown[] = [];
    updater.subscribeUpdateStatus((s) => seen.push(s));

    const run = updater.startAutoUpdater();
    await vi.advanceTimersByTimeAsync(0);
    expect(updater.getUpdateStatus()).toEqual({ installing: true, readyForRestart: false });
    install.resolve(null);
    await run;

    expect(seen).toEqual([
      { installing: false, readyForRestart: false },
      { installing: true, readyForRestart: false },
      { installing: false, readyForRestart: true },
    ]);
    await vi.advanceTimersByTimeAsync(600_000 * 2);
    expect(calls(bridge, CHECK)).toBe(1);
    expect(calls(bridge, INSTALL)).toBe(1);
  });

  it('stays installing on Windows, where the installer ends the program', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(WINDOWS_UA);
    bridge = installFakeBridge({ [CHECK]: () => UPDATE, [INSTALL]: () => null });
    const updater = await loadUpdater();
    await updater.runUpdateCheck();
    expect(updater.getUpdateStatus()).toEqual({ installing: true, readyForRestart: false });
  });

  it.each([
    [
      'the check',
      {
        [CHECK]: () => {
          throw new CommandFailure('update request failed: status 500');
        },
      },
    ],
    [
      'the install',
      {
        [CHECK]: () => UPDATE,
        [INSTALL]: () => {
          throw new CommandFailure('the update signature does not verify');
        },
      },
    ],
  ])(
    'returns to idle with one warning when %s fails, and retries on the next tick',
    async (_name, handlers) => {
      bridge = installFakeBridge(handlers);
      const updater = await loadUpdater();
      const warn = vi.mocked(console.warn);
      await updater.startAutoUpdater();

      expect(updater.getUpdateStatus()).toEqual({ installing: false, readyForRestart: false });
      expect(warn).toHaveBeenCalledTimes(1);
      expect(warn.mock.calls[0]?.[0]).toBe('Automatic update check failed.');
      expect(String(warn.mock.calls[0]?.[1])).toMatch(/update request failed|does not verify/);

      await vi.advanceTimersByTimeAsync(600_000);
      expect(calls(bridge, CHECK)).toBe(2);
    },
  );

  it('passes a failed restart to the caller', async () => {
    bridge = installFakeBridge({
      'shell:process.restart': () => {
        throw new CommandFailure('failed to restart');
      },
    });
    const updater = await loadUpdater();
    await expect(updater.restartForUpdate()).rejects.toBe('failed to restart');
  });
});

describe('status listeners', () => {
  it('hear the current status at once, then every change in subscription order, until unsubscribed', async () => {
    const updater = await loadUpdater();
    const heard: string[] = [];
    const stopA = updater.subscribeUpdateStatus((s) => heard.push(`a:${s.installing}/${s.readyForRestart}`));
    updater.subscribeUpdateStatus((s) => heard.push(`b:${s.installing}/${s.readyForRestart}`));
    updater.setUpdateStatus({ installing: true, readyForRestart: false });
    stopA();
    updater.setUpdateStatus({ installing: false, readyForRestart: true });
    expect(heard).toEqual(['a:false/false', 'b:false/false', 'a:true/false', 'b:true/false', 'b:false/true']);
  });
});

describe('isWindowsUserAgent', () => {
  it.each([
    [WINDOWS_UA, true],
    ['something WINDOWS-like', true],
    [LINUX_UA, false],
    ['', false],
  ])('%j -> %s', async (agent, expected) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    const updater = await loadUpdater();
    expect(updater.isWindowsUserAgent()).toBe(expected);
  });
});
