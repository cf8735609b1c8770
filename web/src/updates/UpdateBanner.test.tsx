import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { CommandFailure, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { APP_VERSION_PLACEHOLDER, formatVersionLine, useAppVersion } from './appVersion';
import { setUpdateStatus } from './autoUpdater';
import { UpdateBanner } from './UpdateBanner';
import { RESTART_FAILED_TEXT, useAutoUpdate } from './useAutoUpdate';

const idle = { installing: false, readyForRestart: false };
const installing = { installing: true, readyForRestart: false };
const ready = { installing: false, readyForRestart: true };

let bridge: FakeBridge | undefined;
afterEach(() => {
  bridge?.uninstall();
  bridge = undefined;
  act(() => setUpdateStatus(idle));
});

describe('UpdateBanner', () => {
  it('draws nothing while idle', () => {
    const { container } = render(
      <UpdateBanner autoUpdate={idle} autoUpdateError="" onRestartForUpdate={vi.fn()} />,
    );
    expect(container).toBeEmptyDOMElement();
  });

  it('tells that an update is installing, without a button', () => {
    render(<UpdateBanner autoUpdate={installing} autoUpdateError="" onRestartForUpdate={vi.fn()} />);
    const banner = screen.getByRole('status');
    expect(banner).toHaveClass('update-restart-banner');
    expect(banner).toHaveAttribute('aria-live', 'polite');
    expect(banner).toHaveTextContent(
      'Installing update' +
        'Murtavine is installing the latest version. The app may close briefly to finish the update.',
    );
    expect(screen.queryByRole('button')).toBeNull();
  });

  it.each([
    ['', 'Restart Murtavine to finish installing the latest version.'],
    [RESTART_FAILED_TEXT, RESTART_FAILED_TEXT],
  ])('offers the restart when ready (error text %j)', async (error, body) => {
    const restart = vi.fn();
    render(<UpdateBanner autoUpdate={ready} autoUpdateError={error} onRestartForUpdate={restart} />);
    expect(screen.getByRole('status')).toHaveTextContent(`Update ready${body}Restart to update`);
    const button = screen.getByRole('button', { name: 'Restart to update' });
    expect(button).toHaveClass('update-restart-button');
    expect(button).toHaveAttribute('type', 'button');
    await userEvent.click(button);
    expect(restart).toHaveBeenCalledTimes(1);
  });
});

function BannerArea() {
  return <UpdateBanner {...useAutoUpdate()} />;
}

describe('the restart action', () => {
  it('follows the status and words a failed restart in the banner, keeping the button', async () => {
    bridge = installFakeBridge({
      'shell:process.restart': () => {
        throw new CommandFailure('failed to restart');
      },
    });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<BannerArea />);
    expect(screen.queryByRole('status')).toBeNull();
    act(() => setUpdateStatus(ready));

    await userEvent.click(screen.getByRole('button', { name: 'Restart to update' }));
    await screen.findByText(RESTART_FAILED_TEXT);
    expect(errors).toHaveBeenCalledWith('Unable to restart Murtavine after update.', 'failed to restart');
    expect(screen.getByRole('button', { name: 'Restart to update' })).toBeInTheDocument();
    expect(bridge.calls.map((c) => c.command)).toEqual(['shell:process.restart']);
  });
});

describe('the version line', () => {
  it('reads "v" and the version', () => {
    expect(formatVersionLine(APP_VERSION_PLACEHOLDER)).toBe('v0.1.0');
    expect(formatVersionLine('1.7.1')).toBe('v1.7.1');
  });

  it('shows the placeholder until the program answers, and again at each opening', async () => {
    let answer = '1.7.1';
    bridge = installFakeBridge({ 'shell:app.version': () => answer });
    const { result, rerender } = renderHook(({ open }) => useAppVersion(open, { desktopOnly: true }), {
      initialProps: { open: true },
    });
    expect(result.current).toBe('0.1.0');
    await waitFor(() => expect(result.current).toBe('1.7.1'));
    answer = '1.7.2';
    rerender({ open: false });
    rerender({ open: true });
    expect(result.current).toBe('0.1.0');
    await waitFor(() => expect(result.current).toBe('1.7.2'));
  });

  it('drops an answer that arrives after the dialog closed', async () => {
    let resolve!: (v: string) => void;
    bridge = installFakeBridge({ 'shell:app.version': () => new Promise<string>((r) => (resolve = r)) });
    const { result, rerender } = renderHook(({ open }) => useAppVersion(open, { desktopOnly: true }), {
      initialProps: { open: true },
    });
    await waitFor(() => expect(bridge?.calls).toHaveLength(1));
    rerender({ open: false });
    await act(async () => resolve('1.7.1'));
    expect(result.current).toBe('0.1.0');
  });

  it('keeps the placeholder in a browser: the settings dialog does not ask, the admin screen logs the failure', async () => {
    const warn = vi.mocked(console.warn);
    const settings = renderHook(() => useAppVersion(true, { desktopOnly: true }));
    const admin = renderHook(() => useAppVersion(true, { desktopOnly: false }));
    await waitFor(() => expect(warn).toHaveBeenCalledTimes(1));
    expect(warn.mock.calls[0]?.[0]).toBe('Failed to read app version.');
    expect(settings.result.current).toBe('0.1.0');
    expect(admin.result.current).toBe('0.1.0');
  });
});
