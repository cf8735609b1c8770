// While an answer streams into a chat, each paint draws its own row again and nothing
// else: the finished answer above it and the sidebar keep their drawing. The whole app,
// signed in at the fake service over real HTTP and a real chat socket (the ws package's:
// jsdom's own fails inside Vitest). The sidebar and the Markdown view are the real ones,
// each wrapped in a counter of its drawings.
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import WebSocket from 'ws';
import { startFakeService, type Started } from '../../e2e/support/processes';
import { resetRestoreCacheForTests } from '../auth/restoreCache';
import { BASE_URL_STORAGE_KEY, resetServerOriginForTests } from '../platform/serverAddress';
import { App } from './App';

const drawings = vi.hoisted(() => ({ sidebar: 0, markdown: [] as string[] }));

vi.mock('../chat/sidebar/ProjectConversationSection', async (importOriginal) => {
  const real = await importOriginal<typeof import('../chat/sidebar/ProjectConversationSection')>();
  const { createElement } = await import('react');
  return {
    ...real,
    ProjectConversationSection: (props: Parameters<typeof real.ProjectConversationSection>[0]) => {
      drawings.sidebar += 1;
      return createElement(real.ProjectConversationSection, props);
    },
  };
});

vi.mock('../components/markdown', async (importOriginal) => {
  const real = await importOriginal<typeof import('../components/markdown')>();
  const { createElement } = await import('react');
  return {
    ...real,
    MessageMarkdown: (props: Parameters<typeof real.MessageMarkdown>[0]) => {
      drawings.markdown.push(props.text);
      return createElement(real.MessageMarkdown, props);
    },
  };
});

const FIRST_ANSWER = 'The first answer is finished: **revenue** rose in every region.';
const PARTS = ['one of the answer', 'two follows', 'three', 'four', 'five', 'six', 'seven', 'eight'].map(
  (part) => `Part ${part}.`,
);
// Far enough apart that each part gets a paint of its own, or a few share one when loaded.
const PART_GAP_MS = 200;
// Bounds against a hang, not speed checks: a loaded machine takes its time to sign in.
const SHOWN_WITHIN = { timeout: 20_000 };
const TEST_BOUND_MS = 90_000;

let service: Started;

const control = async (name: string, body: unknown) => {
  const response = await fetch(`${service.url}/__control/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  expect(response.ok).toBe(true);
};

beforeAll(async () => {
  service = await startFakeService();
});
afterAll(() => service.stop());
beforeEach(async () => {
  await control('reset', {});
  resetRestoreCacheForTests();
  resetServerOriginForTests();
  window.history.replaceState(null, '', '/');
  vi.stubGlobal('WebSocket', WebSocket);
});
afterEach(() => resetServerOriginForTests());

const drawnWith = (text: string) => drawings.markdown.filter((drawn) => drawn.includes(text)).length;

async function ask(prompt: string) {
  const user = userEvent.setup();
  const box = await screen.findByRole('textbox', { name: 'Ask Murtavine' }, SHOWN_WITHIN);
  await user.type(box, `${prompt}{Enter}`);
}

it(
  'a streamed paint draws only the growing answer, not the finished one or the sidebar',
  async () => {
    localStorage.setItem(BASE_URL_STORAGE_KEY, service.url);
    render(<App />);
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText('Email', {}, SHOWN_WITHIN), 'ada@example.test');
    await user.type(screen.getByLabelText('Password'), 'correct-horse');
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    await screen.findByRole('region', { name: 'Murtavine intelligence hub' }, SHOWN_WITHIN);

    await control('chat/turns', {
      scripts: [
        [{ delta: FIRST_ANSWER }, { done: {} }],
        // The second answer stays open after its last part: no final answer ends the count.
        [...PARTS.flatMap((part) => [{ delta: `${part} ` }, { wait: PART_GAP_MS }]), { silence: true }],
      ],
    });
    await ask('How did revenue move?');
    await screen.findByText('revenue', { selector: 'strong' }, SHOWN_WITHIN);
    await waitFor(
      () => expect(screen.queryByRole('button', { name: 'Stop generation' })).toBeNull(),
      SHOWN_WITHIN,
    );

    await ask('And what comes next?');
    // Counted from the second part on: the turn's start and its acknowledgement are behind.
    await screen.findByText(/Part two follows\./, {}, SHOWN_WITHIN);
    const sidebarBefore = drawings.sidebar;
    const finishedBefore = drawnWith('The first answer is finished');
    const growingBefore = drawnWith('Part one of the answer.');
    expect(finishedBefore).toBeGreaterThan(0);

    await screen.findByText(/Part five\./, {}, SHOWN_WITHIN);
    const paints = drawnWith('Part one of the answer.') - growingBefore;
    expect(paints).toBeGreaterThanOrEqual(2);
    expect(drawings.markdown.at(-1)).toContain('Part five.');
    expect(drawnWith('The first answer is finished') - finishedBefore).toBe(0);
    expect(drawings.sidebar - sidebarBefore).toBe(0);
    expect(screen.getByRole('button', { name: 'Stop generation' })).toBeInTheDocument();
  },
  TEST_BOUND_MS,
);
