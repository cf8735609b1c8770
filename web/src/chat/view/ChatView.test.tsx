import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { createMemoryRouter, Outlet, RouterProvider } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CHAT_SCROLL_BEHAVIOR_KEY, readChatScrollBehavior } from '../chatScrollBehavior';
import type { ChatViewMessage } from '../types';
import { ChatComposer, type ChatComposerProps } from './ChatComposer';
import { ChatScrollSettingsPanel } from './ChatScrollSettingsPanel';
import { ChatView, type ChatViewContext } from './ChatView';
import { chatViewContext as context } from './chatViewContext.fixture';
import type { ComposerAttachment } from './composerAttachments';
import { putMessageFeedback } from './messageFeedback';

vi.mock('./messageFeedback', () => ({ putMessageFeedback: vi.fn() }));

function renderView(value: ChatViewContext) {
  const router = createMemoryRouter([
    { path: '/', element: <Outlet context={value} />, children: [{ index: true, element: <ChatView /> }] },
  ]);
  return render(<RouterProvider router={router} />);
}

afterEach(() => {
  vi.useRealTimers();
});

describe('ChatView', () => {
  it.each([
    ['11:59', 'Good Morning', 11, 59],
    ['12:00', 'Good Afternoon', 12, 0],
    ['17:59', 'Good Afternoon', 17, 59],
    ['18:00', 'Good Evening', 18, 0],
  ])('greets at %s with "%s"', (_label, salutation, hour, minute) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 2, 9, hour, minute));
    renderView(context({ activeChatProjectName: 'Budget 2026' }));
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent(`${salutation}, Ada Admin`);
    expect(
      screen.getByText(
        new Date(2026, 2, 9).toLocaleDateString(undefined, {
          weekday: 'long',
          month: 'long',
          day: 'numeric',
        }),
      ),
    ).toBeInTheDocument();
    expect(screen.getByText('Budget 2026')).toBeInTheDocument();
  });

  it('shows one composer: above the empty list, then inside the bottom area', () => {
    const { container, unmount } = renderView(context());
    expect(container.querySelectorAll('form.composer')).toHaveLength(1);
    expect(container.querySelector('.bottom-composer')).toBeNull();
    unmount();
    const messages: ChatViewMessage[] = [{ id: 'local-1', role: 'user', text: 'Hi' }];
    const next = renderView(context({ messages, hasMessages: true, activeChatKey: 'local:a' }));
    expect(next.container.querySelectorAll('form.composer')).toHaveLength(1);
    expect(next.container.querySelector('.bottom-composer form.composer')).not.toBeNull();
    expect(screen.queryByRole('heading', { level: 1 })).toBeNull();
  });

  it('draws a user message literally, marks the latest one and gives actions only to stored answers', () => {
    const messages: ChatViewMessage[] = [
      { id: 'local-1', role: 'user', text: '**first**' },
      { id: '6f1c2a4e-1d2b-4c3d-9e4f-0a1b2c3d4e5f', role: 'assistant', text: '**Bold** answer' },
      { id: 'local-2', role: 'user', text: '<b>second</b> _plain_' },
      { id: 'pending-5', role: 'assistant', text: 'Not stored yet' },
    ];
    const { container } = renderView(
      context({ messages, hasMessages: true, activeChatKey: 'local:a', activeChatConversationId: 'c1' }),
    );
    const users = container.querySelectorAll('article.message.user');
    expect(users[1]?.textContent).toBe('<b>second</b> _plain_');
    expect(users[1]?.querySelector('b, em')).toBeNull();
    expect(container.querySelectorAll('[data-latest-user-message="true"]')).toHaveLength(1);
    expect(users[1]?.getAttribute('data-latest-user-message')).toBe('true');
    const answers = container.querySelectorAll('article.message.assistant');
    expect(answers[0]?.querySelector('strong')?.textContent).toBe('Bold');
    expect(answers[0]?.querySelector('[aria-label="Copy message"]')).not.toBeNull();
    expect(answers[1]?.querySelector('[aria-label="Copy message"]')).toBeNull();
  });

  it('rates at once, clears a repeated rating and restores the stored one when the request fails', async () => {
    const put = vi.mocked(putMessageFeedback);
    const id = '6f1c2a4e-1d2b-4c3d-9e4f-0a1b2c3d4e5f';
    const messages: ChatViewMessage[] = [{ id, role: 'assistant', text: 'Answer', feedback: 'down' }];
    renderView(context({ messages, hasMessages: true, activeChatKey: 'k', activeChatConversationId: 'c1' }));
    const up = () => screen.getByRole('button', { name: 'Thumbs up' });
    const down = () => screen.getByRole('button', { name: 'Thumbs down' });
    expect(down()).toHaveAttribute('aria-pressed', 'true');

    put.mockResolvedValueOnce(undefined);
    await userEvent.click(up());
    expect(put).toHaveBeenLastCalledWith('token', 'c1', id, 'up');
    expect(up()).toHaveAttribute('aria-pressed', 'true');

    let fail: (reason: unknown) => void = () => undefined;
    put.mockImplementationOnce(() => new Promise((_resolve, reject) => (fail = reject)));
    await userEvent.click(up());
    expect(put).toHaveBeenLastCalledWith('token', 'c1', id, null);
    expect(up()).toHaveAttribute('aria-pressed', 'false');
    await act(async () => fail(new Error('offline')));
    expect(down()).toHaveAttribute('aria-pressed', 'true');
  });

  it('draws the blocks under a message in order, and attachment chips only for the user', () => {
    const serviceId = '6f1c2a4e-1d2b-4c3d-9e4f-0a1b2c3d4e5f';
    const attachments = [
      {
        kind: 'murtavine_document' as const,
        path: '~/raw/a.md',
        filename: 'a.md',
        content_type: 'text/markdown',
        size_bytes: 1,
        status: 'ready',
      },
    ];
    const messages: ChatViewMessage[] = [
      { id: 'local-1', role: 'user', text: 'Question', attachments },
      {
        id: serviceId,
        role: 'assistant',
        text: 'Answer',
        attachments,
        generatedDocuments: [
          {
            id: 'd1',
            type: 'pdf',
            title: 'Brief',
            estimatedPages: 1,
            previewHtml: '<p>x</p>',
            scopeType: 'chat',
          },
        ],
        liveActivities: [{ kind: 'tool_call', tool: 'composeGmail', message: 'Prepared email draft: Hello' }],
        fileChanges: [{ action: 'edited', path: 'notes/a.md', filename: 'a.md' }],
        sources: [
          {
            id: 's1',
            kind: 'murtavine_document',
            path: '~/raw/s.md',
            title: 'S',
            content: '',
            citationIndex: 1,
          },
        ],
      },
    ];
    const { container } = renderView(
      context({ messages, hasMessages: true, activeChatKey: 'k', activeChatConversationId: 'c1' }),
    );
    const [user, answer] = container.querySelectorAll('article.message');
    expect([...(user?.children ?? [])].map((el) => el.className)).toEqual([
      'user-message-text',
      'message-attachment-list',
    ]);
    expect([...(answer?.children ?? [])].map((el) => el.className)).toEqual([
      'assistant-reply-block',
      'generated-pdf-card-list',
      'email-draft-notice',
      'edit-card',
      'source-block',
      'message-action-bar',
    ]);
  });

  it.each([
    [1, 'Sources: 1 source'],
    [3, 'Sources: 3 sources'],
  ])('counts %i sources, numbering those without an index by position', (count, summary) => {
    const sources = Array.from({ length: count }, (_, i) => ({
      id: `s${i}`,
      kind: 'murtavine_document' as const,
      path: `~/raw/${i}.md`,
      title: `Doc ${i}`,
      content: '',
      citationIndex: i === 0 ? 7 : (undefined as unknown as number),
    }));
    const messages: ChatViewMessage[] = [{ id: 'a1', role: 'assistant', text: 'Answer', sources }];
    const { container } = renderView(context({ messages, hasMessages: true, activeChatKey: 'k' }));
    expect(container.querySelector('.source-block summary')?.textContent).toBe(summary);
    const indexes = [...container.querySelectorAll('.source-card-index')].map((el) => el.textContent);
    expect(indexes).toEqual(count === 1 ? ['[7]'] : ['[7]', '[2]', '[3]']);
  });
});

/** What a file manager's drag carries before the drop. */
const fileDrag = () => ({ types: ['Files'], files: [], items: [{ kind: 'file' }], dropEffect: 'none' });

function Composer(props: Partial<ChatComposerProps> & { initial?: string }) {
  const [draft, setDraft] = useState(props.initial ?? '');
  return (
    <ChatComposer
      chatKey="local:a"
      composerResetKey={props.composerResetKey}
      draft={draft}
      attachments={props.attachments ?? []}
      isBusy={props.isBusy ?? false}
      onDraftChange={(_key, text) => setDraft(text)}
      onStop={props.onStop ?? vi.fn()}
      submitChat={props.submitChat ?? vi.fn(async () => true)}
    />
  );
}

describe('ChatComposer', () => {
  it('shows only the stop button during a turn until the draft holds text, then the steering button', async () => {
    const onStop = vi.fn();
    render(<Composer isBusy onStop={onStop} />);
    expect(screen.queryByRole('button', { name: /Send/ })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Stop generation' }));
    expect(onStop).toHaveBeenCalledTimes(1);
    await userEvent.type(screen.getByRole('textbox', { name: 'Ask Murtavine' }), ' ');
    expect(screen.queryByRole('button', { name: /Send/ })).toBeNull();
    await userEvent.type(screen.getByRole('textbox', { name: 'Ask Murtavine' }), 'x');
    const steer = screen.getByRole('button', { name: 'Send steering instruction' });
    expect(steer).toHaveTextContent('↑');
    expect(steer).toBeEnabled();
  });

  it('sends the trimmed draft with Enter, inserts a break with Shift+Enter and leaves composing text alone', async () => {
    const submitChat = vi.fn(async () => true);
    render(<Composer submitChat={submitChat} />);
    const box = screen.getByRole('textbox', { name: 'Ask Murtavine' });
    expect(box).toHaveAttribute('rows', '4');
    expect(box).toHaveAttribute('placeholder', 'Ask Murtavine to search or summarize a document...');
    expect(screen.getByRole('button', { name: 'Send message' })).toBeDisabled();

    await userEvent.type(box, '  line one{Shift>}{Enter}{/Shift}line two');
    expect(box).toHaveValue('  line one\nline two');
    fireEvent.keyDown(box, { key: 'Enter', isComposing: true });
    expect(submitChat).not.toHaveBeenCalled();
    await userEvent.type(box, '{Enter}');
    expect(box).toHaveValue('  line one\nline two');
    expect(submitChat).toHaveBeenCalledWith({ prompt: 'line one\nline two', attachments: [] });
  });

  it.each([
    ['a blank draft', '   ', []],
    ['an upload still running', 'Hello', [{ id: 'f1', filename: 'a.md', status: 'uploading' }]],
    ['a failed upload', 'Hello', [{ id: 'f1', filename: 'a.md', status: 'failed' }]],
  ] as Array<[string, string, ComposerAttachment[]]>)(
    'Enter with %s neither sends nor breaks the line',
    async (_name, initial, attachments) => {
      const submitChat = vi.fn(async () => true);
      render(<Composer initial={initial} attachments={attachments} submitChat={submitChat} />);
      const box = screen.getByRole('textbox', { name: 'Ask Murtavine' });
      await userEvent.click(box);
      await userEvent.keyboard('{Enter}');
      expect(box).toHaveValue(initial);
      expect(submitChat).not.toHaveBeenCalled();
      expect(screen.getByRole('button', { name: 'Send message' })).toBeDisabled();
    },
  );

  it('lays out the input, the text area, the drop overlay, the chips and the actions in that order', () => {
    const { container } = render(
      <Composer attachments={[{ id: 'f1', filename: 'a.md', status: 'ready' }]} />,
    );
    const form = container.querySelector('form.composer') as HTMLFormElement;
    fireEvent.dragEnter(form, { dataTransfer: fileDrag() });
    expect(form).toHaveClass('composer--drag-active');
    expect(
      [...form.children].map(
        (el) => el.getAttribute('type') ?? el.tagName.toLowerCase() + '.' + el.className,
      ),
    ).toEqual([
      'file',
      'textarea.',
      'div.composer-drop-target',
      'div.composer-attachment-list',
      'div.composer-actions',
    ]);
  });

  it('ends a file drag over it when the composer is reset', () => {
    const { container, rerender } = render(<Composer composerResetKey={0} />);
    const form = container.querySelector('form.composer') as HTMLFormElement;
    fireEvent.dragEnter(form, { dataTransfer: fileDrag() });
    fireEvent.dragEnter(form.querySelector('textarea') as HTMLElement, { dataTransfer: fileDrag() });
    expect(form).toHaveClass('composer--drag-active');
    rerender(<Composer composerResetKey={1} />);
    expect(form).not.toHaveClass('composer--drag-active');
    expect(form.querySelector('.composer-drop-target')).toBeNull();
    // The depth went back to zero too: one enter and one leave end the next drag.
    fireEvent.dragEnter(form, { dataTransfer: fileDrag() });
    fireEvent.dragLeave(form, { dataTransfer: fileDrag() });
    expect(form).not.toHaveClass('composer--drag-active');
  });

  it('sends the ready attachments that have a service reference, in order', async () => {
    const submitChat = vi.fn(async () => true);
    const ref = (path: string) => ({
      kind: 'murtavine_document' as const,
      path,
      filename: path,
      content_type: 'text/plain',
      size_bytes: 1,
      status: 'ready',
    });
    render(
      <Composer
        initial="With files"
        submitChat={submitChat}
        attachments={[
          { id: 'a', filename: 'a.txt', status: 'ready', backendAttachment: ref('a.txt') },
          { id: 'b', filename: 'b.txt', status: 'ready' },
          { id: 'c', filename: 'c.txt', status: 'ready', backendAttachment: ref('c.txt') },
        ]}
      />,
    );
    await userEvent.click(screen.getByRole('button', { name: 'Send message' }));
    expect(submitChat).toHaveBeenCalledWith({
      prompt: 'With files',
      attachments: [ref('a.txt'), ref('c.txt')],
    });
  });
});

describe('scroll behaviour setting', () => {
  it('removes an unknown stored value and uses stream-in-view', () => {
    window.localStorage.setItem(CHAT_SCROLL_BEHAVIOR_KEY, 'sticky');
    expect(readChatScrollBehavior()).toBe('stream-in-view');
    expect(window.localStorage.getItem(CHAT_SCROLL_BEHAVIOR_KEY)).toBeNull();
  });

  it('switches between the two behaviours from the panel', async () => {
    const set = vi.fn();
    const { rerender } = render(
      <ChatScrollSettingsPanel chatScrollBehavior="stream-in-view" setChatScrollBehavior={set} />,
    );
    const toggle = screen.getByRole('button', { name: 'Snap to top' });
    expect(toggle).toHaveAttribute('aria-pressed', 'false');
    expect(toggle.getAttribute('style')).toContain('--slide-toggle-width: 46px');
    await userEvent.click(toggle);
    expect(set).toHaveBeenLastCalledWith('snap-to-top');
    rerender(<ChatScrollSettingsPanel chatScrollBehavior="snap-to-top" setChatScrollBehavior={set} />);
    await act(async () => userEvent.click(screen.getByRole('button', { name: 'Snap to top' })));
    expect(set).toHaveBeenLastCalledWith('stream-in-view');
  });
});
