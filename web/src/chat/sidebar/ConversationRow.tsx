// One conversation in the list: its title, status badge and date, and the
// trigger of its menu.
import { memo } from 'react';
import { rowDate, type SidebarStatus } from './sidebarModel';
import { ErrorMark, MoreIcon } from './SidebarIcons';
import type { ChatConversationSummary } from './types';

export interface ConversationRowProps {
  conversation: ChatConversationSummary;
  active: boolean;
  status: SidebarStatus | null;
  loading: boolean;
  menuOpen: boolean;
  onOpen: (id: string) => unknown;
  onMenu: (id: string, trigger: HTMLElement) => void;
}

export const ConversationRow = memo(function ConversationRow({
  conversation,
  active,
  status,
  loading,
  menuOpen,
  onOpen,
  onMenu,
}: ConversationRowProps) {
  const title = conversation.title === '' ? 'New chat' : conversation.title;
  return (
    <div className={`conversation-row${active ? ' active' : ''}`} data-conversation-id={conversation.id}>
      <button
        type="button"
        className="conversation-item"
        aria-current={active ? 'page' : undefined}
        title={conversation.title}
        disabled={loading}
        onClick={() => onOpen(conversation.id)}
      >
        <span className="conversation-title-row">
          <span className="conversation-title">{title}</span>
          <ConversationStatusBadge status={status} />
        </span>
        <span className="conversation-date">{rowDate(conversation.updated_at)}</span>
      </button>
      <div className="conversation-row-menu-root">
        <button
          type="button"
          className="conversation-menu-trigger"
          aria-label={`${title} options`}
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onClick={(event) => onMenu(conversation.id, event.currentTarget)}
        >
          <MoreIcon />
        </button>
      </div>
    </div>
  );
});

const BADGES: Record<SidebarStatus, { label: string; title: string }> = {
  streaming: { label: 'Chat is streaming', title: 'Streaming' },
  error: { label: 'Chat has an error', title: 'Error' },
  'done-unread': { label: 'Chat has new completed response', title: 'New response' },
};

export function ConversationStatusBadge({ status }: { status: SidebarStatus | null }) {
  if (status === null) return null;
  const badge = BADGES[status];
  return (
    <span
      className={`conversation-status-indicator ${status}`}
      role="img"
      aria-label={badge.label}
      title={badge.title}
    >
      {status === 'error' ? <ErrorMark /> : null}
    </span>
  );
}
