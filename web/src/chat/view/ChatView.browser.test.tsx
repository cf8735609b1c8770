import { act, render } from '@testing-library/react';
import { useState } from 'react';
import { createMemoryRouter, Outlet, RouterProvider } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import type { ChatViewMessage } from '../types';
import { ChatView } from './ChatView';
import { chatViewContext } from './chatViewContext.fixture';
import { NEAR_BOTTOM_THRESHOLD_PX } from './scrollKeys';

// Between one frame's callbacks and the next frame: the moment a streamed paint lands in a
// busy page, after the list followed the answer and before that scroll's event is delivered.
const afterFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

const paragraph = (n: number) => `Paragraph ${n}: ${'streamed words '.repeat(30)}\n\n`;

const streamingContext = (messages: ChatViewMessage[]) =>
  chatViewContext({
    messages,
    hasMessages: true,
    isBusy: true,
    activeChatKey: 'local:a',
    composerChatKey: 'local:a',
  });

/** A chat screen of fixed height whose answer grows by `grow()`. */
function renderStreamingChat(earlier = 0) {
  const history: ChatViewMessage[] = Array.from({ length: earlier }, (_, i) => ({
    id: `local-h${i}`,
    role: i % 2 === 0 ? 'user' : 'assistant',
    text: `Earlier message ${i}`,
  }));
  let setAnswer: (text: string) => void = () => undefined;
  function Root() {
    const [answer, set] = useState(paragraph(0));
    setAnswer = set;
    const messages: ChatViewMessage[] = [
      ...history,
      { id: 'local-1', role: 'user', text: 'Write a long answer' },
      { id: 'pending-1', role: 'assistant', text: answer },
    ];
    return <Outlet context={streamingContext(messages)} />;
  }
  const router = createMemoryRouter([
    { path: '/', element: <Root />, children: [{ index: true, element: <ChatView /> }] },
  ]);
  const view = render(
    <div style={{ height: 600, display: 'flex', flexDirection: 'column' }}>
      <RouterProvider router={router} />
    </div>,
  );
  const list = view.container.querySelector<HTMLElement>('.message-list')!;
  let text = paragraph(0);
  return {
    list,
    grow: (paragraphs: number) => {
      for (let i = 0; i < paragraphs; i++) text += paragraph(i + 1);
      act(() => setAnswer(text));
    },
    gap: () => list.scrollHeight - list.scrollTop - list.clientHeight,
  };
}

describe('ChatView in a real browser', () => {
  it.each([
    ['a short chat', 0],
    ['a long chat drawn from its last messages', 40],
  ])(
    'keeps following an answer whose growth outruns the scroll events of following it: %s',
    async (_name, earlier) => {
      const chat = renderStreamingChat(earlier);
      for (let step = 0; step < 12; step++) {
        chat.grow(4);
        await afterFrame();
      }
      await afterFrame();
      await afterFrame();
      expect(chat.list.scrollHeight).toBeGreaterThan(chat.list.clientHeight * 3);
      expect(chat.gap()).toBeLessThanOrEqual(NEAR_BOTTOM_THRESHOLD_PX);
    },
  );

  it('stays where the reader scrolled up to while the answer keeps growing', async () => {
    const chat = renderStreamingChat();
    for (let step = 0; step < 4; step++) {
      chat.grow(4);
      await afterFrame();
    }
    await afterFrame();
    chat.list.scrollTop = 100;
    await afterFrame();
    for (let step = 0; step < 4; step++) {
      chat.grow(4);
      await afterFrame();
    }
    await afterFrame();
    expect(chat.list.scrollTop).toBe(100);
  });
});
