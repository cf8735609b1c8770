import { afterEach, describe, expect, it } from 'vitest';
import { CommandFailure, installFakeBridge } from '../test/fakeBridge';
import { invokeCommand } from './invokeCommand';
import { isDesktopRuntime } from './runtime';

describe('desktop bridge', () => {
  afterEach(() => delete window.__MURTAVINE_IPC__);

  it('is the desktop runtime exactly while the bridge object exists', () => {
    expect(isDesktopRuntime()).toBe(false);
    const bridge = installFakeBridge();
    expect(isDesktopRuntime()).toBe(true);
    bridge.uninstall();
    expect(isDesktopRuntime()).toBe(false);
  });

  it('passes arguments through and unwraps the answer', async () => {
    const bridge = installFakeBridge({ murtavine_chat_project_list: () => [{ id: 'p1' }] });
    await expect(invokeCommand('murtavine_chat_project_list', { accessToken: 't' })).resolves.toEqual([
      { id: 'p1' },
    ]);
    expect(bridge.calls).toEqual([{ command: 'murtavine_chat_project_list', args: { accessToken: 't' } }]);
    await invokeCommand('murtavine_chat_project_list');
    expect(bridge.calls[1]?.args).toEqual({});
  });

  it.each([
    ['a native error record', { code: 'not_found', message: 'gone', status: 404 }],
    ['a plain message', 'Printing failed'],
  ])('rejects with %s exactly as sent', async (_name, error) => {
    installFakeBridge({
      murtavine_x: () => {
        throw new CommandFailure(error);
      },
    });
    await expect(invokeCommand('murtavine_x')).rejects.toBe(error);
  });
});
