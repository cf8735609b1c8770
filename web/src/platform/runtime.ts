import { hasNativeBridge } from './desktop';

export type RuntimeKey = 'desktop' | 'browser';

/** Checked at each call: the bridge may be injected after this module loads. */
export function isDesktopRuntime(): boolean {
  return hasNativeBridge();
}

export function runtimeKey(): RuntimeKey {
  return isDesktopRuntime() ? 'desktop' : 'browser';
}

function makeOriginId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') {
    return crypto.randomUUID();
  }
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** Identifies this page load as the origin of the live-document updates it sends. */
export const pageOriginId: string = makeOriginId();
