// A stand-in for the desktop program's bridge: each command answers from a
// handler, and every call is recorded.
type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: Array<{ command: string; args: Record<string, unknown> }>;
  handlers: Record<string, Handler>;
  uninstall(): void;
}

/** Thrown by a handler to make the command fail with exactly this value. */
export class CommandFailure {
  constructor(readonly error: unknown) {}
}

export function installFakeBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const bridge: FakeBridge = {
    calls: [],
    handlers: { ...handlers },
    uninstall: () => {
      delete window.__MURTAVINE_IPC__;
    },
  };
  window.__MURTAVINE_IPC__ = {
    async invoke(command, args) {
      const record = args as Record<string, unknown>;
      bridge.calls.push({ command, args: record });
      const handler = bridge.handlers[command];
      if (!handler) return { ok: false, error: `unknown command ${command}` };
      try {
        return { ok: true, value: await handler(record) };
      } catch (failure) {
        if (failure instanceof CommandFailure) return { ok: false, error: failure.error };
        throw failure;
      }
    },
    listen: async () => () => undefined,
  };
  return bridge;
}

export const deferred = <T>() => {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
};
