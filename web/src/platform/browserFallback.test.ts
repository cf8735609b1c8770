import { beforeEach, expect, it, vi } from 'vitest';

type Fallback = typeof import('./browserFallback');
let fallback: Fallback;

beforeEach(async () => {
  // Each test starts from a table nothing has registered with yet.
  vi.resetModules();
  fallback = await import('./browserFallback');
});

/** A loader whose module registers `echo` when it runs, and counts its runs. */
function echoSource(failFirst = false) {
  let runs = 0;
  const load = vi.fn(async () => {
    runs += 1;
    if (failFirst && runs === 1) throw new Error('chunk failed');
    fallback.registerBrowserCommands({ echo: { handle: async (args) => args.text } });
  });
  return load;
}

it('fetches a registered table on the first call only, once for calls made together', async () => {
  const load = echoSource();
  fallback.registerBrowserCommandSource(load);
  expect(load).not.toHaveBeenCalled();

  const answers = await Promise.all([
    fallback.webCommandFallback('echo', { text: 'a' }),
    fallback.webCommandFallback('echo', { text: 'b' }),
  ]);
  expect(answers).toEqual(['a', 'b']);
  await fallback.webCommandFallback('echo', { text: 'c' });
  expect(load).toHaveBeenCalledTimes(1);
});

it('fails the call when a table cannot be fetched, and fetches it again on the next call', async () => {
  const load = echoSource(true);
  fallback.registerBrowserCommandSource(load);

  await expect(fallback.webCommandFallback('echo', { text: 'a' })).rejects.toThrow('chunk failed');
  await expect(fallback.webCommandFallback('echo', { text: 'b' })).resolves.toBe('b');
  expect(load).toHaveBeenCalledTimes(2);
});

it('names an unknown command as unsupported once every table is in', async () => {
  fallback.registerBrowserCommandSource(echoSource());
  await expect(fallback.webCommandFallback('nope')).rejects.toThrow(
    `${fallback.UNSUPPORTED_COMMAND_PREFIX}nope`,
  );
  expect(fallback.browserCommandNames()).toEqual(['echo']);
});
