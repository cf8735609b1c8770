// A project's section of the list (or "Conversations"): its header with the
// menu and new-chat triggers, and its rows up to the group's limit.
import type { ReactNode } from 'react';
import type { ConversationGroupModel } from './sidebarModel';
import { ChevronDown, ChevronRight, ComposeIcon, MoreIcon } from './SidebarIcons';
import type { ChatConversationSummary } from './types';

export interface ConversationGroupProps {
  group: ConversationGroupModel;
  expanded: boolean;
  active: boolean;
  loading: boolean;
  menuOpen: boolean;
  /** Drawn in place of the header, as the rename form is. */
  header: ReactNode;
  onToggle: () => void;
  onMenu: (trigger: HTMLElement) => void;
  onNewChat: () => void;
  children: ReactNode;
}

export function ConversationGroup(props: ConversationGroupProps) {
  const { group } = props;
  return (
    <div className="conversation-group">
      {props.header ?? (
        <div className="conversation-group-header">
          <button
            type="button"
            className={`conversation-group-button${props.active ? ' active' : ''}`}
            aria-expanded={props.expanded}
            disabled={props.loading}
            onClick={props.onToggle}
          >
            {props.expanded ? <ChevronDown /> : <ChevronRight />}
            <span className="conversation-group-name">{group.name}</span>
          </button>
          {group.project && (
            <div className="conversation-group-menu-root">
              <button
                type="button"
                className="conversation-menu-trigger"
                aria-label={`${group.name} options`}
                aria-haspopup="menu"
                aria-expanded={props.menuOpen}
                disabled={props.loading}
                onClick={(event) => props.onMenu(event.currentTarget)}
              >
                <MoreIcon />
              </button>
            </div>
          )}
          <button
            type="button"
            className="conversation-compose-trigger"
            aria-label={`New chat in ${group.name}`}
            title={`New chat in ${group.name}`}
            onClick={props.onNewChat}
          >
            <ComposeIcon />
          </button>
        </div>
      )}
      {props.expanded && props.children}
    </div>
  );
}

export interface ConversationGroupListProps {
  conversations: readonly ChatConversationSummary[];
  limit: number;
  /** How many of the rows within the limit are drawn so far. */
  drawn: number;
  loading: boolean;
  onLoadMore: () => void;
  renderRow: (conversation: ChatConversationSummary) => ReactNode;
}

export function ConversationGroupList({
  conversations,
  limit,
  drawn,
  loading,
  onLoadMore,
  renderRow,
}: ConversationGroupListProps) {
  if (conversations.length === 0) {
    return (
      <div className="conversation-group-list">
        <p className="conversation-group-empty">No chats.</p>
      </div>
    );
  }
  return (
    <div className="conversation-group-list">
      {conversations.slice(0, Math.min(limit, drawn)).map(renderRow)}
      {conversations.length > limit && (
        <button type="button" className="conversation-load-more" disabled={loading} onClick={onLoadMore}>
          Load more
        </button>
      )}
    </div>
  );
}
