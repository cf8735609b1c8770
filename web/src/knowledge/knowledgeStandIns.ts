// What the window holds of the knowledge subsystem until its own stores land:
// the pinned applications of one instance.
// Each keeps the shape the window calls, so the real ones replace it whole.
import { useCallback, useMemo, useRef, useState } from 'react';

export interface PinnedApplication {
  id: string;
  documentId: string | null;
  path: string;
  title: string;
  icon: string;
  position: number;
}

export interface PinnedInstance {
  instanceId: string;
  accessToken: string;
}

export function usePinnedApplications() {
  const [applications, setApplications] = useState<PinnedApplication[]>([]);
  const instance = useRef<PinnedInstance | null>(null);

  const setInstance = useCallback((next: PinnedInstance | null) => {
    if (instance.current?.instanceId !== next?.instanceId) setApplications([]);
    instance.current = next;
  }, []);

  // The pin list is read by the knowledge subsystem's store once it lands.
  const load = useCallback(async () => undefined, []);

  const unpinApplication = useCallback((id: string) => {
    setApplications((list) => list.filter((a) => a.id !== id));
  }, []);

  return useMemo(
    () => ({ applications, setInstance, load, unpinApplication, instance }),
    [applications, setInstance, load, unpinApplication],
  );
}

/** The pinned-applications instance: one user on one server, whatever the address's case or trailing "/". */
export function pinnedInstanceId(userId: string, serverAddress: string): string {
  return `${userId}@${serverAddress.replace(/\/$/, '').toLowerCase()}`;
}
