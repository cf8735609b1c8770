// The one place that knows the desktop program's native bridge. Everything
// else in the web interface goes through these functions; tests replace them.

type Envelope = { ok: true; value: unknown } | { ok: false; error: unknown };

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

interface NativeBridge {
  invoke(command: string, args: object): Promise<Envelope>;
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __MURTAVINE_IPC__?: NativeBridge;
  }
}

const SHELL = {
  windowInnerSize: 'shell:window.innerSize',
  windowSetSize: 'shell:window.setSize',
  windowSetMinSize: 'shell:window.setMinSize',
  windowStartDragging: 'shell:window.startDragging',
  appVersion: 'shell:app.version',
  openerOpen: 'shell:opener.open',
  processRestart: 'shell:process.restart',
  updaterCheck: 'shell:updater.check',
} as const;

function bridge(): NativeBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__MURTAVINE_IPC__;
}

export function hasNativeBridge(): boolean {
  return bridge() !== undefined && bridge() !== null;
}

/** Invokes a native command; rejects with the raw error value the program sent. */
export async function invokeNative<T = unknown>(command: string, args: object = {}): Promise<T> {
  const native = bridge();
  if (!native) {
    throw new Error('The desktop bridge is not available.');
  }
  const envelope = await native.invoke(command, args);
  if (envelope && envelope.ok === true) {
    return envelope.value as T;
  }
  throw envelope && 'error' in envelope ? envelope.error : envelope;
}

export function listenNative<T = unknown>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
): Promise<() => void> {
  const native = bridge();
  if (!native) {
    return Promise.resolve(() => undefined);
  }
  return native.listen(event, handler as (event: BridgeEvent) => void);
}

export interface LogicalSize {
  width: number;
  height: number;
}

export const desktopWindow = {
  innerSize: () => invokeNative<LogicalSize>(SHELL.windowInnerSize),
  setSize: (size: LogicalSize) => invokeNative<void>(SHELL.windowSetSize, size),
  setMinSize: (size: LogicalSize | null) => invokeNative<void>(SHELL.windowSetMinSize, { size }),
  startDragging: () => invokeNative<void>(SHELL.windowStartDragging),
};

export const appVersion = () => invokeNative<string>(SHELL.appVersion);

export const openWithShell = (url: string, openWith?: string) =>
  invokeNative<void>(SHELL.openerOpen, openWith === undefined ? { url } : { url, with: openWith });

export const restartProcess = () => invokeNative<void>(SHELL.processRestart);

export const checkForUpdate = () => invokeNative<unknown>(SHELL.updaterCheck);
