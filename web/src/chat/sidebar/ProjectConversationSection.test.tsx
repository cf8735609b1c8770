import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import {
  ProjectConversationSection,
  type ProjectConversationSectionProps,
} from './ProjectConversationSection';
import { EXPANDED_GROUPS_KEY } from './sidebarModel';

const chats = (count: number, project_id: string | null) =>
  Array.from({ length: count }, (_, i) => ({
    id: `${project_id ?? 'u'}-${i}`,
    title: `Chat ${i}`,
    project_id,
    updated_at: new Date(Date.UTC(2026, 0, 1) + (count - i) * 60_000).toISOString(),
  }));

function props(overrides: Partial<ProjectConversationSectionProps> = {}): ProjectConversationSectionProps {
  return {
    activeChatConversationId: null,
    activeChatProjectTarget: null,
    chatConversations: [],
    chatProjects: [],
    conversationIdToKey: {},
    conversationSidebarStatuses: {},
    isBusy: false,
    isLoadingChatHistory: false,
    projectCreationRequestId: 0,
    onCreateProject: vi.fn(async () => undefined),
    onDeleteConversation: vi.fn(async () => undefined),
    onDeleteProject: vi.fn(async () => undefined),
    onMoveConversation: vi.fn(async () => undefined),
    onNewChat: vi.fn(),
    onOpenChatConversation: vi.fn(),
    onRenameConversation: vi.fn(async () => undefined),
    onRenameProject: vi.fn(async () => undefined),
    onSelectProjectTarget: vi.fn(),
    onStartCreateProject: vi.fn(),
    ...overrides,
  };
}

const expand = (name: string) => fireEvent.click(screen.getByRole('button', { name, expanded: false }));

describe('ProjectConversationSection', () => {
  it('starts collapsed, says "No chats yet." with nothing at all, and remembers an expanded group', () => {
    const { unmount } = render(<ProjectConversationSection {...props()} />);
    expect(screen.getByText('No chats yet.')).toBeInTheDocument();
    unmount();
    const shown = props({ chatConversations: chats(2, null) });
    const first = render(<ProjectConversationSection {...shown} />);
    expect(screen.queryByText('Chat 0')).not.toBeInTheDocument();
    expand('Conversations');
    expect(screen.getByText('Chat 0')).toBeInTheDocument();
    expect(window.localStorage.getItem(EXPANDED_GROUPS_KEY)).toBe('["unfiled"]');
    first.unmount();
    render(<ProjectConversationSection {...shown} />);
    expect(screen.getByRole('button', { name: 'Conversations', expanded: true })).toBeInTheDocument();
  });

  it('shows 30 rows, 75 after one "Load more", and 30 again after collapsing', async () => {
    render(<ProjectConversationSection {...props({ chatConversations: chats(75, null) })} />);
    expand('Conversations');
    const rows = () => document.querySelectorAll('.conversation-item').length;
    expect(rows()).toBe(30);
    fireEvent.click(screen.getByRole('button', { name: 'Load more' }));
    // Drawn in slices: the first at once, the rest in the next tasks.
    expect(rows()).toBe(60);
    await vi.waitFor(() => expect(rows()).toBe(75), { timeout: 5_000 });
    expect(screen.queryByRole('button', { name: 'Load more' })).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Conversations', expanded: true }));
    expand('Conversations');
    expect(rows()).toBe(30);
  }, 15_000);

  it.each(['constructor', '__proto__', 'valueOf'])(
    'a project with the id %j shows its first rows like any other',
    (id) => {
      render(
        <ProjectConversationSection
          {...props({ chatProjects: [{ id, name: 'Odd' }], chatConversations: chats(3, id) })}
        />,
      );
      expand('Odd');
      expect(document.querySelectorAll('.conversation-item')).toHaveLength(3);
    },
  );

  it('"New chat in" a collapsed project expands it, targets it and starts a chat', () => {
    const p = props({ chatProjects: [{ id: 'p1', name: 'Plans' }] });
    render(<ProjectConversationSection {...p} />);
    fireEvent.click(screen.getByRole('button', { name: 'New chat in Plans' }));
    expect(p.onSelectProjectTarget).toHaveBeenCalledWith('p1');
    expect(p.onNewChat).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'Plans', expanded: true })).toBeInTheDocument();
    expect(screen.getByText('No chats.')).toBeInTheDocument();
  });

  it('opens the create form when the request id changes, not when first shown', async () => {
    const p = props({ projectCreationRequestId: 4 });
    const { rerender } = render(<ProjectConversationSection {...p} />);
    expect(screen.queryByLabelText('New project name')).not.toBeInTheDocument();
    rerender(<ProjectConversationSection {...p} projectCreationRequestId={5} />);
    const input = screen.getByLabelText('New project name');
    expect(input).toHaveFocus();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Enter a project name.')).toBeInTheDocument();
    expect(p.onCreateProject).not.toHaveBeenCalled();
    vi.mocked(p.onCreateProject).mockRejectedValueOnce(new Error('Name taken'));
    await userEvent.type(input, '  Travel ');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Name taken')).toBeInTheDocument();
    expect(p.onCreateProject).toHaveBeenCalledWith('Travel');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await vi.waitFor(() => expect(screen.queryByLabelText('New project name')).not.toBeInTheDocument());
  });

  it('refuses a blank conversation title without calling the service', async () => {
    const p = props({ chatConversations: chats(1, null) });
    render(<ProjectConversationSection {...p} />);
    expand('Conversations');
    fireEvent.click(screen.getByRole('button', { name: 'Chat 0 options' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    const input = screen.getByLabelText('Rename Chat 0');
    await userEvent.clear(input);
    await userEvent.type(input, '   ');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Enter a conversation title.')).toBeInTheDocument();
    expect(p.onRenameConversation).not.toHaveBeenCalled();
  });

  it('moves with the own place disabled and "Conversations" sending null', () => {
    const p = props({
      chatProjects: [
        { id: 'p2', name: 'zeta' },
        { id: 'p1', name: 'Alpha' },
      ],
      chatConversations: [{ id: 'c1', title: 'Trip', project_id: 'p1', updated_at: '2026-01-01T00:00:00Z' }],
    });
    render(<ProjectConversationSection {...p} />);
    expand('Alpha');
    fireEvent.click(screen.getByRole('button', { name: 'Trip options' }));
    const menu = screen.getByRole('menu');
    expect(menu.parentElement).toBe(document.body);
    const items = within(menu).getAllByRole('menuitem');
    expect(items.map((item) => [item.textContent, (item as HTMLButtonElement).disabled])).toEqual([
      ['Rename', false],
      ['Conversations', false],
      ['Alpha', true],
      ['zeta', false],
      ['Delete', false],
    ]);
    fireEvent.click(within(menu).getByRole('menuitem', { name: 'Conversations' }));
    expect(p.onMoveConversation).toHaveBeenCalledWith('c1', null);
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
  });

  it('closes a menu on Escape, on a press outside and on its own trigger, and follows a resize', () => {
    render(<ProjectConversationSection {...props({ chatProjects: [{ id: 'p1', name: 'Plans' }] })} />);
    const trigger = screen.getByRole('button', { name: 'Plans options' });
    fireEvent.click(trigger);
    expect(trigger).toHaveAttribute('aria-expanded', 'true');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    fireEvent.click(trigger);
    fireEvent.pointerDown(screen.getByRole('menu'));
    expect(screen.getByRole('menu')).toBeInTheDocument();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    fireEvent.click(trigger);
    fireEvent.click(trigger);
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();

    fireEvent.click(trigger);
    vi.spyOn(trigger, 'getBoundingClientRect').mockReturnValue({
      top: 200,
      bottom: 220,
      right: 400,
    } as DOMRect);
    act(() => {
      window.dispatchEvent(new Event('resize'));
    });
    expect(screen.getByRole('menu').style.left).toBe(`${400 - 128}px`);
    expect(screen.getByRole('menu').style.top).toBe('226px');
  });

  it('asks before deleting a project or a chat, and a cancelled dialog deletes nothing', async () => {
    const p = props({
      chatProjects: [{ id: 'p1', name: 'Plans' }],
      chatConversations: chats(1, null),
    });
    render(<ProjectConversationSection {...p} />);
    fireEvent.click(screen.getByRole('button', { name: 'Plans options' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    const projectDialog = screen.getByRole('dialog', { name: 'Confirm delete project' });
    expect(projectDialog).toHaveTextContent('Delete project?');
    expect(projectDialog).toHaveTextContent(
      '\u201cPlans\u201d will be deleted. Its chats will move back to Conversations.',
    );
    fireEvent.click(within(projectDialog).getByRole('button', { name: 'Delete' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    await vi.waitFor(() => expect(p.onDeleteProject).toHaveBeenCalledWith('p1'));

    expand('Conversations');
    fireEvent.click(screen.getByRole('button', { name: 'Chat 0 options' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    const chatDialog = screen.getByRole('dialog', { name: 'Confirm delete chat' });
    expect(chatDialog).toHaveTextContent('Delete chat?');
    expect(chatDialog).toHaveTextContent('This cannot be undone.');
    fireEvent.click(within(chatDialog).getByRole('button', { name: 'Close delete confirmation' }));
    expect(p.onDeleteConversation).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Chat 0 options' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    vi.mocked(p.onDeleteConversation).mockRejectedValueOnce(new Error('gone'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await vi.waitFor(() => expect(p.onDeleteConversation).toHaveBeenCalledWith('u-0'));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it.each([
    ['streaming', 'Chat is streaming', 'Streaming'],
    ['error', 'Chat has an error', 'Error'],
    ['done-unread', 'Chat has new completed response', 'New response'],
  ])('shows the %s badge of a local chat under its key', (status, label, title) => {
    render(
      <ProjectConversationSection
        {...props({
          chatConversations: [{ id: 'c9', title: '', project_id: null, updated_at: 'bad' }],
          conversationIdToKey: { c9: 'local:9' },
          conversationSidebarStatuses: { 'local:9': status },
          activeChatConversationId: 'c9',
        })}
      />,
    );
    expand('Conversations');
    expect(screen.getByRole('img', { name: label })).toHaveAttribute('title', title);
    const row = document.querySelector('.conversation-item');
    expect(row).toHaveTextContent('New chat');
    expect(row).toHaveAttribute('aria-current', 'page');
  });
});
