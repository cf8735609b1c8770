import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it } from 'vitest';
import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { createKnowledgeEventFeed } from '../knowledgeEventFeed';
import type { KnowledgeEvent } from '../knowledgeEvents';
import { FileAreasSection } from './FileAreasSection';

let bridge: FakeBridge;
afterEach(() => bridge?.uninstall());

const treeCalls = () =>
  bridge.calls.filter((c) => c.command === 'murtavine_knowledge_tree').map((c) => c.args.path);
const folderCalls = () => bridge.calls.filter((c) => c.command === 'murtavine_knowledge_folders').length;

const event = (id: number, path: string, extra: Partial<KnowledgeEvent> = {}): KnowledgeEvent => ({
  type: 'knowledge.event',
  event_id: id,
  event_type: 'knowledge.file_changed',
  action: 'updated',
  path,
  parent_path: null,
  payload: {},
  ...extra,
});

function renderAreas() {
  const feed = createKnowledgeEventFeed();
  const view = render(
    <MemoryRouter>
      <FileAreasSection accessToken="tok" activePath={null} knowledgeEvents={feed} onOpen={() => undefined} />
    </MemoryRouter>,
  );
  const publish = (...events: (KnowledgeEvent | null)[]) =>
    act(() => {
      for (const next of events) feed.publish(next);
    });
  return { ...view, publish };
}

const toggle = (name: string) => fireEvent.click(screen.getByRole('button', { name }));

describe('FileAreasSection tree', () => {
  it('reads "Private" as "~" at depth 1 on every expand, never while it is loading', async () => {
    const answers: Array<ReturnType<typeof deferred<unknown>>> = [];
    bridge = installFakeBridge({
      murtavine_knowledge_folders: () => ({ folders: [] }),
      murtavine_knowledge_tree: () => {
        const answer = deferred<unknown>();
        answers.push(answer);
        return answer.promise;
      },
    });
    const { publish } = renderAreas();
    toggle('Private');
    expect(bridge.calls.find((c) => c.command === 'murtavine_knowledge_tree')?.args).toEqual({
      accessToken: 'tok',
      path: '~',
      depth: 1,
    });
    expect(screen.getByText('Loading')).toBeInTheDocument();
    // An event for the loading folder, and collapsing and expanding it, start no second read.
    publish(event(1, '~/a.md', { parent_path: '~' }));
    toggle('Private');
    toggle('Private');
    expect(treeCalls()).toEqual(['~']);
    await act(async () =>
      answers[0]?.resolve({ entries: [{ name: 'raw', path: '~/raw', type: 'directory' }] }),
    );
    expect(await screen.findByRole('button', { name: 'raw' })).toBeInTheDocument();
    toggle('Private');
    toggle('Private');
    expect(treeCalls()).toEqual(['~', '~']);
    await act(async () => answers[1]?.resolve({ entries: [] }));
    expect(await screen.findByText('Empty')).toBeInTheDocument();
  });

  it('shows "Unavailable" until the folder is collapsed and expanded again', async () => {
    let fail = true;
    bridge = installFakeBridge({
      murtavine_knowledge_folders: () => ({ folders: [] }),
      murtavine_knowledge_tree: () => {
        if (fail) throw new CommandFailure({ code: 'backend_error', message: 'down', status: 500 });
        return { entries: [{ name: 'plan.md', path: 'workspace/plan.md', type: 'file' }] };
      },
    });
    renderAreas();
    toggle('Workspace');
    expect(await screen.findByText('Unavailable')).toBeInTheDocument();
    fail = false;
    toggle('Skills');
    await screen.findByText('Unavailable');
    expect(treeCalls()).toEqual(['workspace', 'skills']);
    toggle('Workspace');
    toggle('Workspace');
    expect(await screen.findByRole('button', { name: 'plan.md' })).toBeInTheDocument();
    expect(treeCalls()).toEqual(['workspace', 'skills', 'workspace']);
  });

  it('follows events: newer ids only, folder events reload the folder list, collapsed folders still reload', async () => {
    bridge = installFakeBridge({
      murtavine_knowledge_folders: () => ({ folders: [] }),
      murtavine_knowledge_tree: (args) => ({
        entries:
          args.path === 'workspace' ? [{ name: 'notes', path: 'workspace/notes', type: 'directory' }] : [],
      }),
    });
    const { publish } = renderAreas();
    toggle('Workspace');
    toggle(await screen.findByRole('button', { name: 'notes' }).then((b) => b.textContent ?? ''));
    await waitFor(() => expect(treeCalls()).toEqual(['workspace', 'workspace/notes']));
    await screen.findByText('Empty');
    // Collapsed, workspace/notes stays in the cache and follows events.
    toggle('notes');
    publish(event(9, 'workspace/notes/a.md', { parent_path: 'workspace/notes' }));
    await waitFor(() => expect(treeCalls()).toEqual(['workspace', 'workspace/notes', 'workspace/notes']));
    publish(event(7, 'workspace/notes/b.md', { parent_path: 'workspace/notes' }));
    const foldersBefore = folderCalls();
    publish(event(10, 'code-1', { event_type: 'folder', action: 'created' }));
    await waitFor(() => expect(folderCalls()).toBe(foldersBefore + 1));
    publish(event(11, 'elsewhere/x.md'));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(treeCalls()).toEqual(['workspace', 'workspace/notes', 'workspace/notes']);
  });

  it('handles each event of a burst delivered at once', async () => {
    bridge = installFakeBridge({
      murtavine_knowledge_folders: () => ({ folders: [] }),
      murtavine_knowledge_tree: () => ({ entries: [] }),
    });
    const { publish } = renderAreas();
    for (const area of ['Workspace', 'Private', 'Skills']) toggle(area);
    await waitFor(() => expect(screen.getAllByText('Empty')).toHaveLength(3));
    const foldersBefore = folderCalls();
    publish(
      event(1, 'workspace/a.md'),
      event(2, 'skills/b.md'),
      event(3, 'code-1', { event_type: 'folder' }),
      event(4, '~/c.md'),
    );
    await waitFor(() => expect(treeCalls().slice(3).sort()).toEqual(['skills', 'workspace', '~'].sort()));
    expect(folderCalls()).toBe(foldersBefore + 1);
  });
});

describe('FileAreasSection leaves', () => {
  it('opens a leaf with its type and content type as the hint and marks the active path', async () => {
    bridge = installFakeBridge({
      murtavine_knowledge_folders: () => ({ folders: [] }),
      murtavine_knowledge_tree: () => ({
        entries: [
          { name: 'pixel.png', path: 'workspace/pixel.png', type: 'file_asset', content_type: 'image/png' },
          { name: '', path: 'workspace/untitled.md', type: 'file' },
        ],
      }),
    });
    const opened: unknown[] = [];
    render(
      <MemoryRouter>
        <FileAreasSection
          accessToken="tok"
          activePath="workspace/pixel.png"
          knowledgeEvents={null}
          onOpen={(path, hint) => opened.push([path, hint])}
        />
      </MemoryRouter>,
    );
    toggle('Workspace');
    const leaf = await screen.findByRole('button', { name: 'pixel.png' });
    expect(leaf).toHaveAttribute('aria-current', 'page');
    fireEvent.click(leaf);
    fireEvent.click(
      within(screen.getByRole('region', { name: 'File areas' })).getByRole('button', { name: 'Untitled' }),
    );
    expect(opened).toEqual([
      ['workspace/pixel.png', { type: 'file_asset', contentType: 'image/png' }],
      ['workspace/untitled.md', { type: 'file', contentType: null }],
    ]);
  });
});

describe('FileAreasSection long folders', () => {
  it('draws a folder of many entries as a block of its full height with only the rows near the view', async () => {
    const entries = Array.from({ length: 2000 }, (_, i) => ({
      name: `item-${i + 1}.md`,
      path: `workspace/item-${i + 1}.md`,
      type: 'file',
    }));
    bridge = installFakeBridge({
      murtavine_knowledge_folders: () => ({ folders: [] }),
      murtavine_knowledge_tree: () => ({ entries }),
    });
    const { container } = renderAreas();
    toggle('Workspace');
    const first = await screen.findByRole('button', { name: 'item-1.md' });
    const block = container.querySelector<HTMLElement>('.file-area-window')!;
    expect(block.dataset.rows).toBe('2000');
    expect(block.style.height).toBe(`${2000 * 28}px`);
    const drawn = container.querySelectorAll('.file-area-leaf').length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(200);
    expect(first.closest('li')).toHaveAttribute('aria-setsize', '2000');
    expect(first.closest('li')).toHaveAttribute('aria-posinset', '1');
  });
});
