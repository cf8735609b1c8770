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

// Service names and argument shapes as the shell's window service reads them.
const SHELL = {
  windowInnerSize: 'shell:window.innerSize',
  windowSetSize: 'shell:window.setSize',
  windowSetMinSize: 'shell:window.setMinSize',
  windowStartDragging: 'shell:window.startDragging',
  appVersion: 'shell:app.version',
  openerOpenUrl: 'shell:opener.openUrl',
  processRestart: 'shell:process.restart',
  updaterCheck: 'shell:updater.check',
  updaterDownloadAndInstall: 'shell:updater.downloadAndInstall',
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

/** The shell answers the inner size in physical pixels with the scale factor beside it. */
interface PhysicalSizeAnswer {
  width: number;
  height: number;
  scaleFactor?: number;
}

export function toLogicalSize(answer: PhysicalSizeAnswer): LogicalSize {
  const scale =
    typeof answer.scaleFactor === 'number' && Number.isFinite(answer.scaleFactor) && answer.scaleFactor > 0
      ? answer.scaleFactor
      : 1;
  return { width: answer.width / scale, height: answer.height / scale };
}

export const desktopWindow = {
  /** The inner size in logical pixels. */
  innerSize: async () => toLogicalSize(await invokeNative<PhysicalSizeAnswer>(SHELL.windowInnerSize)),
  /** Sizes are logical pixels; the shell scales them. */
  setSize: (size: LogicalSize) =>
    invokeNative<void>(SHELL.windowSetSize, { width: size.width, height: size.height }),
  setMinSize: (size: LogicalSize) =>
    invokeNative<void>(SHELL.windowSetMinSize, { width: size.width, height: size.height }),
  startDragging: () => invokeNative<void>(SHELL.windowStartDragging),
};

export const appVersion = () => invokeNative<string>(SHELL.appVersion);

export const openWithShell = (url: string, openWith?: string) =>
  invokeNative<void>(SHELL.openerOpenUrl, openWith === undefined ? { url } : { url, with: openWith });

export const restartProcess = () => invokeNative<void>(SHELL.processRestart);

export const checkForUpdate = () => invokeNative<unknown>(SHELL.updaterCheck);

export const downloadAndInstallUpdate = () => invokeNative<void>(SHELL.updaterDownloadAndInstall);
