// A stand-in for the desktop program's bridge: each command answers from a
// handler, and every call is recorded.
type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: Array<{ command: string; args: Record<string, unknown> }>;
  handlers: Record<string, Handler>;
  /** Sends a native event to the page's current subscribers, as the shell's "shell:event.emit" does. */
  emit(event: string, payload: unknown): void;
  /** How many subscriptions to the event are open. */
  listeners(event: string): number;
  uninstall(): void;
}

/** Thrown by a handler to make the command fail with exactly this value. */
export class CommandFailure {
  constructor(readonly error: unknown) {}
}

export function installFakeBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const subscribers = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();
  const bridge: FakeBridge = {
    calls: [],
    handlers: { ...handlers },
    emit: (event, payload) => {
      for (const handler of [...(subscribers.get(event) ?? [])]) handler({ event, payload });
    },
    listeners: (event) => subscribers.get(event)?.size ?? 0,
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
    listen: async (event, handler) => {
      const set = subscribers.get(event) ?? new Set();
      subscribers.set(event, set);
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    },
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
