import type { StreamConnectionStatus } from './stream/sockets';
import './connectionBanner.css';

/** One status line while the chat stream is reconnecting; nothing otherwise. */
export function ConnectionLostBanner({ status }: { status: StreamConnectionStatus }) {
  if (status?.state !== 'reconnecting') return null;
  return (
    <div className="connection-lost-banner" role="status" aria-live="polite">
      {`Connection Lost, trying to reconnect in ${status.retryInSeconds ?? 0}s`}
    </div>
  );
}
