import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { pageOriginId } from '../../platform';
import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { createKnowledgeEventFeed } from '../knowledgeEventFeed';
import type { KnowledgeEvent } from '../knowledgeEvents';
import { PinnedApplicationView } from './PinnedApplicationView';
import type { PinnedApplication } from './pinStore';

const pin: PinnedApplication = {
  id: 'p1',
  documentId: 'd1',
  path: '~/raw/board.html',
  title: 'Board',
  icon: 'kanban',
  position: 0,
};
const page = (heading: string, revision: string) => ({
  id: 'd1',
  path: pin.path,
  title: 'board.html',
  content: `<html><body><h1>${heading}</h1><main data-sync-root></main></body></html>`,
  revision,
  metadata: null,
});
const event = (id: number, payload: Record<string, unknown>, path = pin.path): KnowledgeEvent => ({
  type: 'knowledge.event',
  event_id: id,
  event_type: 'knowledge.file_changed',
  action: 'updated',
  path,
  parent_path: null,
  payload,
});

let bridge: FakeBridge;
const reads = () => bridge.calls.filter((c) => c.command === 'murtavine_read_document_by_path').length;
const shownRevision = () => document.querySelector('.live-html-toolbar')?.getAttribute('data-revision');

beforeEach(() => {
  bridge = installFakeBridge({ murtavine_read_document_by_path: () => page('One', 'r1') });
});
afterEach(() => bridge.uninstall());

describe('PinnedApplicationView', () => {
  it('re-reads for a foreign event on its path, not for its own window, another path or a seen event', async () => {
    const feed = createKnowledgeEventFeed();
    const view = (knowledgeEvent: KnowledgeEvent | null) => (
      <PinnedApplicationView
        accessToken="t"
        application={pin}
        knowledgeEvent={knowledgeEvent}
        knowledgeEvents={feed}
        onClose={() => undefined}
      />
    );
    const shown = render(view(null));
    const rerender = (knowledgeEvent: KnowledgeEvent) => {
      act(() => feed.publish(knowledgeEvent));
      shown.rerender(view(knowledgeEvent));
    };
    await waitFor(() => expect(shownRevision()).toBe('r1'));
    rerender(event(1, { source: 'user', origin: pageOriginId }));
    rerender(event(2, { source: 'user' }, '~/raw/other.html'));
    expect(reads()).toBe(1);
    bridge.handlers.murtavine_read_document_by_path = () => page('Two', 'r2');
    const foreign = event(3, { source: 'agent', origin: 'another-window' });
    rerender(foreign);
    await waitFor(() => expect(shownRevision()).toBe('r2'));
    rerender({ ...foreign });
    expect(reads()).toBe(2);
    expect(screen.getByText('Updated by agent')).toBeInTheDocument();
  });

  it('drops a load that a newer pin overtook', async () => {
    const slow = deferred<unknown>();
    bridge.handlers.murtavine_read_document_by_path = (args) =>
      args.path === pin.path ? slow.promise : page('Other', 'r9');
    const { rerender } = render(
      <PinnedApplicationView
        accessToken="t"
        application={pin}
        knowledgeEvent={null}
        knowledgeEvents={null}
        onClose={() => undefined}
      />,
    );
    const other = { ...pin, path: '~/raw/other.html' };
    rerender(
      <PinnedApplicationView
        accessToken="t"
        application={other}
        knowledgeEvent={null}
        knowledgeEvents={null}
        onClose={() => undefined}
      />,
    );
    await waitFor(() => expect(shownRevision()).toBe('r9'));
    slow.resolve(page('Late', 'late'));
    await slow.promise;
    await Promise.resolve();
    expect(shownRevision()).toBe('r9');
  });

  it.each([
    ['no session', null, undefined, 'Sign in to view this pinned application.'],
    [
      'a refusal with a message',
      't',
      { code: 'not_found', message: 'Document not found', status: 404 },
      'Document not found',
    ],
    [
      'a refusal without one',
      't',
      { code: 'backend_error', message: '', status: 500 },
      'Unable to load this pinned application.',
    ],
  ])('shows %s', async (_name, token, failure, text) => {
    bridge.handlers.murtavine_read_document_by_path = () => {
      throw new CommandFailure(failure);
    };
    render(
      <PinnedApplicationView
        accessToken={token}
        application={pin}
        knowledgeEvent={null}
        knowledgeEvents={null}
        onClose={() => undefined}
      />,
    );
    expect(await screen.findByText(text)).toHaveClass('sidebar-application-state--error');
  });
});
