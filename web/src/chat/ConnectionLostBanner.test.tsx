import { render, screen } from '@testing-library/react';
import { expect, it } from 'vitest';
import { ConnectionLostBanner } from './ConnectionLostBanner';
import type { StreamConnectionStatus } from './stream/sockets';

it.each<[StreamConnectionStatus, string | null]>([
  [{ state: 'reconnecting', retryInSeconds: 5 }, 'Connection Lost, trying to reconnect in 5s'],
  [{ state: 'reconnecting' } as StreamConnectionStatus, 'Connection Lost, trying to reconnect in 0s'],
  [{ state: 'connected' }, null],
  [null, null],
])('%j shows %j', (status, text) => {
  render(<ConnectionLostBanner status={status} />);
  const banner = screen.queryByRole('status');
  if (text === null) {
    expect(banner).toBeNull();
    return;
  }
  expect(banner).toHaveTextContent(text);
  expect(banner).toHaveClass('connection-lost-banner');
  expect(banner).toHaveAttribute('aria-live', 'polite');
});
