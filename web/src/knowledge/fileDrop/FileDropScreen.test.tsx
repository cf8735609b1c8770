// The screen's own rules for overtaken and late answers, in a browser runtime
// whose service requests are answered by hand.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { stubFetch, type RecordedRequest } from '../../test/fakeFetch';
import { resetServerOriginForTests, setMurtavineBaseUrl } from '../../platform/serverAddress';
import '../browserCommands';
import { FileDropScreen } from './FileDropScreen';

const batch = (id: string, status: string) => ({
  batch_id: id,
  status,
  scope: 'private',
  destination_path: '~/raw',
  files: [{ id: `${id}-f`, filename: `${id}.md`, status }],
  created_at: 'now',
  updated_at: 'now',
});
const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status });

/** Each request waits until the test answers it. */
function heldFetch() {
  const pending: Array<{ request: RecordedRequest; answer: (r: Response) => void }> = [];
  const { requests } = stubFetch(
    (request) => new Promise<Response>((resolve) => pending.push({ request, answer: resolve })),
  );
  const answerNext = async (response: Response) => {
    await vi.waitFor(() => expect(pending.length).toBeGreaterThan(0));
    const next = pending.shift()!;
    await act(async () => next.answer(response));
    return next.request;
  };
  return { requests, pending, answerNext };
}

const choose = (...names: string[]) =>
  fireEvent.change(document.querySelector('input[type=file]')!, {
    target: { files: names.map((n) => new File([n], n, { type: 'text/markdown' })) },
  });
const upload = () => fireEvent.click(screen.getByRole('button', { name: 'Upload' }));
const header = () => document.querySelector('.batch-status-header')?.textContent ?? null;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  await setMurtavineBaseUrl('https://hub.example');
});
afterEach(() => {
  vi.useRealTimers();
  resetServerOriginForTests();
});

it('drops the answer of an overtaken batch and follows only the latest upload', async () => {
  const fetches = heldFetch();
  render(<FileDropScreen accessToken="tok" />);
  choose('a.md');
  upload();
  await fetches.answerNext(json(batch('A', 'queued')));
  expect(header()).toBe('queued');
  await act(() => vi.advanceTimersByTimeAsync(1400));
  expect(fetches.pending.map((p) => new URL(p.request.url).pathname)).toEqual(['/v1/file-drops/A']);

  // A second upload starts while the first batch's poll is in flight.
  upload();
  expect(header()).toBeNull();
  const stale = fetches.pending.shift()!;
  await fetches.answerNext(json(batch('B', 'processing')));
  await act(async () => stale.answer(json(batch('A', 'completed'))));
  expect(header()).toBe('processing');
  expect(screen.getByText('B.md')).toBeInTheDocument();

  await act(() => vi.advanceTimersByTimeAsync(1400));
  const polled = await fetches.answerNext(json(batch('B', 'completed')));
  expect(new URL(polled.url).pathname).toBe('/v1/file-drops/B');
  expect(header()).toBe('completed');
  await act(() => vi.advanceTimersByTimeAsync(5000));
  expect(fetches.requests).toHaveLength(4);
});

it('an answer that arrives after the screen was left schedules nothing', async () => {
  const fetches = heldFetch();
  const view = render(<FileDropScreen accessToken="tok" />);
  choose('a.md');
  upload();
  await fetches.answerNext(json(batch('A', 'queued')));
  await act(() => vi.advanceTimersByTimeAsync(1400));
  view.unmount();
  await fetches.answerNext(json(batch('A', 'processing')));
  await act(() => vi.advanceTimersByTimeAsync(5000));
  expect(fetches.requests).toHaveLength(2);
});

it('refuses to upload signed out and keeps the selection when the upload fails', async () => {
  const fetches = heldFetch();
  const view = render(<FileDropScreen accessToken={null} />);
  choose('a.md', 'b.md');
  upload();
  expect(screen.getByText('Log in before uploading files.')).toHaveClass('error-banner');
  expect(fetches.requests).toHaveLength(0);

  view.rerender(<FileDropScreen accessToken="tok" />);
  upload();
  expect(screen.getByRole('button', { name: 'Uploading' })).toBeDisabled();
  await fetches.answerNext(json({ error: { code: 'too_large', message: 'Batch too large' } }, 413));
  expect(document.querySelector('.error-banner')).toHaveTextContent('too_large: Batch too large');
  expect(document.querySelector('.batch-status')).toBeNull();
  expect(screen.getByText('2 files selected')).toBeInTheDocument();
  expect(screen.getByRole('button', { name: 'Upload' })).toBeEnabled();
});
