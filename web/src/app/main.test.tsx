import { act, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';

const CHECK = 'shell:updater.check';

let bridge: FakeBridge;
let frames: FrameRequestCallback[];

beforeEach(() => {
  frames = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback));
  vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => undefined);
  bridge = installFakeBridge({ [CHECK]: () => null });
  document.body.innerHTML = '<div id="root"></div>';
});

afterEach(() => {
  bridge.uninstall();
  document.body.innerHTML = '';
});

const checks = () => bridge.calls.filter((c) => c.command === CHECK).length;

async function runFrames() {
  await act(async () => {
    for (const callback of frames.splice(0)) callback(performance.now());
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

it('starts the update check only once the first screen has been drawn', async () => {
  vi.resetModules();
  await act(async () => {
    await import('./main');
  });
  expect(checks()).toBe(0);
  await screen.findByLabelText('Murtavine URL');
  expect(checks()).toBe(0);
  await runFrames();
  await vi.waitFor(() => expect(checks()).toBe(1));
  await runFrames();
  expect(checks()).toBe(1);
});
