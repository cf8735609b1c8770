import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach, beforeEach, vi } from 'vitest';

// Screens load their code lazily: on a loaded two-core machine that can take longer than
// the library's default second, so waits for something to appear get a wider bound.
configure({ asyncUtilTimeout: 5000 });

beforeEach(() => {
  // The session trace is noisy; tests that care spy on the console themselves.
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});
