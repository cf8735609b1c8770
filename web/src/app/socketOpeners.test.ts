import { expect, it, vi } from 'vitest';
import { openWhenLoaded } from './socketOpeners';

function deferredOpener() {
  const close = vi.fn();
  const open = vi.fn((_token: string) => close);
  let release: () => void = () => undefined;
  const loaded = new Promise<typeof open>((resolve) => {
    release = () => resolve(open);
  });
  return { open, close, load: () => loaded, release: async () => (release(), await loaded) };
}

it('opens with the arguments once the code is here, and closes what it opened', async () => {
  const socket = deferredOpener();
  const close = openWhenLoaded(socket.load)('tok');
  expect(socket.open).not.toHaveBeenCalled();

  await socket.release();
  expect(socket.open).toHaveBeenCalledWith('tok');
  close();
  expect(socket.close).toHaveBeenCalledTimes(1);
});

it('never opens a socket closed before its code arrived', async () => {
  const socket = deferredOpener();
  openWhenLoaded(socket.load)('tok')();

  await socket.release();
  expect(socket.open).not.toHaveBeenCalled();
});
