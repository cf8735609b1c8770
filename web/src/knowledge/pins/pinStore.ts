// The pinned applications of the signed-in user on the configured server:
// module state shared by the rail, the pin action and the pinned view. Changes
// show at once and are put back when the service refuses them.
import { useCallback, useSyncExternalStore } from 'react';
import { deletePinnedApplication, listPinnedApplications, upsertPinnedApplication } from '../commands';
import { DEFAULT_SIDEBAR_ICON } from './defaultSidebarIcon';

export interface PinnedApplication {
  id: string;
  documentId: string | null;
  path: string;
  title: string;
  icon: string;
  position: number;
}

export interface PinnedApplicationDto {
  id: string;
  document_id?: string | null;
  path: string;
  title: string;
  icon: string;
  position: number;
  created_at?: string;
  updated_at?: string;
}

export const PINNED_APPLICATIONS_CHANGED = 'murtavine:pinned-applications-changed';
export const OLD_SIDEBAR_APPLICATIONS_KEY = 'murtavine.sidebarApplications';
export const PINNED_MIGRATION_MARKER_KEY = 'murtavine.pinnedApplications.migratedAt.v1';
export const OPTIMISTIC_PIN_PREFIX = '__optimistic__';
export const NO_ACTIVE_INSTANCE = 'No active instance. Log in first.';

const EMPTY: readonly PinnedApplication[] = Object.freeze([]);
const pinnedApplicationsByInstance = new Map<string, readonly PinnedApplication[]>();
let activeInstanceId: string | null = null;
let activeAccessToken: string | null = null;

/** The pinned-applications instance: one user on one server, whatever the address's case or trailing "/". */
export function pinnedInstanceId(userId: string, serverAddress: string): string {
  return `${userId}@${serverAddress.replace(/\/$/, '').toLowerCase()}`;
}

export function toPinnedApplication(dto: PinnedApplicationDto): PinnedApplication {
  return {
    id: dto.id,
    documentId: dto.document_id ?? null,
    path: dto.path,
    title: dto.title,
    icon: dto.icon,
    position: Number(dto.position),
  };
}

/** The last non-empty "/" segment of the path, else "Untitled". */
export function defaultPinTitle(path: string): string {
  return (
    path
      .split('/')
      .filter((segment) => segment !== '')
      .at(-1) ?? 'Untitled'
  );
}

export function notifyPinnedApplicationsChanged(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(PINNED_APPLICATIONS_CHANGED));
}

function store(instanceId: string, list: readonly PinnedApplication[]): void {
  pinnedApplicationsByInstance.set(instanceId, list);
  notifyPinnedApplicationsChanged();
}

const listOf = (instanceId: string) => pinnedApplicationsByInstance.get(instanceId) ?? EMPTY;

function active(): { instanceId: string; accessToken: string } | null {
  if (activeInstanceId === null || activeAccessToken === null || activeAccessToken === '') return null;
  return { instanceId: activeInstanceId, accessToken: activeAccessToken };
}

export function setPinnedApplicationsInstance({
  instanceId,
  accessToken,
}: {
  instanceId: string | null;
  accessToken?: string | null;
}): void {
  const previous = activeInstanceId;
  activeInstanceId = instanceId;
  activeAccessToken = accessToken ?? null;
  if (instanceId === null && previous !== null) pinnedApplicationsByInstance.delete(previous);
  notifyPinnedApplicationsChanged();
}

export function getPinnedApplications(): readonly PinnedApplication[] {
  return activeInstanceId === null ? EMPTY : listOf(activeInstanceId);
}

export async function refreshPinnedApplications(): Promise<void> {
  const current = active();
  if (!current) return;
  const answer = await listPinnedApplications(current.accessToken);
  store(current.instanceId, (Array.isArray(answer) ? answer : []).map(toPinnedApplication));
}

export async function pinApplication({
  documentId,
  path,
  title,
  icon,
}: {
  documentId?: string | null;
  path: string;
  title: string;
  icon: string;
}): Promise<PinnedApplication> {
  const current = active();
  if (!current) throw new Error(NO_ACTIVE_INSTANCE);
  const { instanceId, accessToken } = current;
  const snapshot = listOf(instanceId);
  const smallest = snapshot.length === 0 ? 0 : Math.min(...snapshot.map((pin) => pin.position));
  const tempId = `${OPTIMISTIC_PIN_PREFIX}${Date.now()}`;
  const optimistic: PinnedApplication = {
    id: tempId,
    documentId: documentId ?? null,
    path,
    title: title.trim() !== '' ? title.trim() : defaultPinTitle(path),
    icon: icon.trim() !== '' ? icon.trim() : DEFAULT_SIDEBAR_ICON,
    position: smallest - 1,
  };
  store(instanceId, [optimistic, ...snapshot.filter((pin) => pin.path !== path)]);
  try {
    const answer = await upsertPinnedApplication(accessToken, {
      documentId: optimistic.documentId,
      path: optimistic.path,
      title: optimistic.title,
      icon: optimistic.icon,
      position: optimistic.position,
    });
    const pinned = toPinnedApplication(answer);
    const replaced = listOf(instanceId).map((pin) => (pin.id === tempId ? pinned : pin));
    // Array.prototype.sort is stable: pins of one position keep their order.
    store(
      instanceId,
      [...replaced].sort((a, b) => a.position - b.position),
    );
    return pinned;
  } catch (failure) {
    store(instanceId, snapshot);
    console.error('[pinned-apps] pinApplication failed — rolled back optimistic insert', failure);
    throw failure;
  }
}

export async function unpinApplication(id: string): Promise<void> {
  const current = active();
  if (!current) return;
  const { instanceId, accessToken } = current;
  const removed = listOf(instanceId).find((pin) => pin.id === id);
  if (!removed) return;
  store(
    instanceId,
    listOf(instanceId).filter((pin) => pin.id !== id),
  );
  try {
    await deletePinnedApplication(accessToken, id);
  } catch (failure) {
    const list = [...listOf(instanceId)];
    const at = list.findIndex((pin) => pin.position > removed.position);
    list.splice(at < 0 ? list.length : at, 0, removed);
    store(instanceId, list);
    console.error('[pinned-apps] unpinApplication failed — rolled back optimistic remove', failure);
    throw failure;
  }
}

/** Fills in a pin's missing document id; never rolled back. */
export function healDocumentId(pinId: string, documentId: string): void {
  const current = active();
  if (!current) return;
  const { instanceId, accessToken } = current;
  const pin = listOf(instanceId).find((entry) => entry.id === pinId);
  if (!pin || pin.documentId !== null) return;
  store(
    instanceId,
    listOf(instanceId).map((entry) => (entry.id === pinId ? { ...entry, documentId } : entry)),
  );
  upsertPinnedApplication(accessToken, {
    documentId,
    path: pin.path,
    title: pin.title,
    icon: pin.icon,
    position: pin.position,
  }).then(
    (answer) => {
      const healed = toPinnedApplication(answer);
      store(
        instanceId,
        listOf(instanceId).map((entry) => (entry.id === pinId ? healed : entry)),
      );
    },
    (failure: unknown) => {
      console.warn('[pinned-apps] healDocumentId upsert failed (non-blocking)', failure);
    },
  );
}

/** The objects of the old locally stored list; anything else reads as empty. */
export function readStoredSidebarApplications(): Array<Record<string, unknown>> {
  let parsed: unknown;
  try {
    const raw = window.localStorage.getItem(OLD_SIDEBAR_APPLICATIONS_KEY);
    if (raw === null) return [];
    parsed = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(
    (entry): entry is Record<string, unknown> => entry !== null && typeof entry === 'object',
  );
}

function writeLocal(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // Without storage the move simply runs again next time.
  }
}

function hasMigrationMarker(): boolean {
  try {
    return window.localStorage.getItem(PINNED_MIGRATION_MARKER_KEY) !== null;
  } catch {
    return false;
  }
}

/**
 * Moves a list pinned before pins lived on the service, once per machine: the
 * marker is one key for every user and server.
 */
export async function backfillPinnedApplications(): Promise<void> {
  if (typeof window === 'undefined') return;
  const current = active();
  if (!current) return;
  if (hasMigrationMarker()) {
    await refreshPinnedApplications();
    return;
  }
  const old = readStoredSidebarApplications();
  if (old.length === 0) {
    writeLocal(PINNED_MIGRATION_MARKER_KEY, new Date().toISOString());
    await refreshPinnedApplications();
    return;
  }
  const text = (value: unknown, fallback: string) => (typeof value === 'string' ? value : fallback);
  const results = await Promise.allSettled(
    old.map((entry, index) => {
      if (typeof entry.path !== 'string' || entry.path === '') return Promise.resolve(null);
      return upsertPinnedApplication(current.accessToken, {
        documentId: null,
        path: entry.path,
        title: text(entry.title, ''),
        icon: text(entry.icon, DEFAULT_SIDEBAR_ICON),
        position: index,
      });
    }),
  );
  const failures = results
    .filter((r): r is PromiseRejectedResult => r.status === 'rejected')
    .map((r) => r.reason);
  if (failures.length > 0) {
    console.warn('[pinned-apps] backfill: some upserts failed, will retry next session', failures);
    await refreshPinnedApplications();
    return;
  }
  writeLocal(PINNED_MIGRATION_MARKER_KEY, new Date().toISOString());
  writeLocal(OLD_SIDEBAR_APPLICATIONS_KEY, null);
  await refreshPinnedApplications();
}

function subscribe(onChange: () => void): () => void {
  window.addEventListener(PINNED_APPLICATIONS_CHANGED, onChange);
  return () => window.removeEventListener(PINNED_APPLICATIONS_CHANGED, onChange);
}

/** The active instance's pins, redrawn on every change event. */
export function usePinnedApplications() {
  const applications = useSyncExternalStore(subscribe, getPinnedApplications, getPinnedApplications);
  const unpin = useCallback((id: string) => unpinApplication(id), []);
  return { applications, unpinApplication: unpin };
}
