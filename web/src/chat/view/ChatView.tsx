// The chat screen: greeting or message list, the error banner and the one composer.
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { useOutletContext } from 'react-router-dom';
import { FolderIcon } from '../../components/Icons';
import {
  ATTACHMENT_TEXTS,
  AttachmentChips,
  bodyDragHasFiles,
  useFileDrop,
  type AttachmentChipItem,
  type DroppedFileBatch,
} from '../attachments';
import type { ChatScrollBehavior } from '../chatScrollBehavior';
import { mergeLiveActivities, type MergedFileChange } from '../messages/activityRows';
import { EditCard } from '../messages/EditCard';
import { MessageActions } from '../messages/MessageActions';
import { SearchingCard } from '../messages/SearchingCard';
import { SourceCard } from '../messages/SourceCard';
import { LiveThinkingBlock, WorkingMessage, WorkingStatusLine } from '../messages/WorkingMessage';
import { GeneratedPdfCard } from '../pdf/GeneratedPdfCard';
import { MessageMarkdown } from '../../components/markdown';
import { EmailDraftNotice } from '../email/EmailDraftNotice';
import { hasEmailDraftActivity } from '../email/emailDrafts';
import type {
  ChatAttachmentRef,
  ChatSource,
  ChatViewMessage,
  GeneratedPdfDraft,
  LiveActivity,
  MessageFeedback,
} from '../types';
import { useLiveThread, type LiveThreads } from '../controller/liveThreads';
import { ChatComposer } from './ChatComposer';
import type { ComposerAttachment } from './composerAttachments';
import { putMessageFeedback } from './messageFeedback';
import {
  currentWindow,
  FILL_SCREENS,
  firstKept,
  KEEP_SCREENS,
  openedWindow,
  widened,
  WINDOW_FROM_MESSAGES,
  type MessageWindow,
} from './messageWindow';
import {
  isNearBottom,
  isServiceMessageId,
  latestUserMessageId,
  snapScrollKey,
  streamScrollKey,
} from './scrollKeys';
import './chatView.css';

/** What the chat screen reads from the window's route context. */
export interface ChatViewContext {
  messages: ChatViewMessage[];
  /** The threads as they stream; where given, the active chat's messages and status are read there. */
  liveThreads?: LiveThreads;
  hasMessages: boolean;
  isBusy: boolean;
  error: string;
  chatScrollBehavior: ChatScrollBehavior;
  activeChatKey: string | null;
  composerChatKey: string;
  composerDraft: string;
  composerAttachments: ComposerAttachment[];
  composerResetKey: number;
  setComposerDraft: (chatKey: string, text: string) => void;
  readComposerDraft: (chatKey: string) => string | undefined;
  setComposerAttachments: (
    chatKey: string,
    update: ComposerAttachment[] | ((previous: ComposerAttachment[]) => ComposerAttachment[]),
  ) => void;
  submitChat: (input: { prompt: string; attachments: ChatAttachmentRef[] }) => Promise<boolean>;
  stopChatGeneration: () => void;
  activeChatConversationId: string | null;
  activeChatProjectName: string | null;
  accessToken: string | null;
  currentUserName: string;
  openSource: (source: ChatSource) => unknown;
  openMurtavinePath: (
    path: string,
    name: string,
    details: { type?: string; contentType?: string },
  ) => unknown;
  openWikiTarget: (target: string) => unknown;
  openSettings(tab?: string): void;
  openEmailComposer?: (conversationId: string) => unknown;
  finalizeGeneratedPdfDraft: (draft: GeneratedPdfDraft) => Promise<void>;
  regenerateGeneratedPdfDraft: (draft: GeneratedPdfDraft) => Promise<void>;
  downloadGeneratedPdfDraft: (draft: GeneratedPdfDraft) => Promise<void>;
}

export function salutation(hour: number): string {
  if (hour < 12) return 'Good Morning';
  if (hour < 18) return 'Good Afternoon';
  return 'Good Evening';
}

function Greeting({ name, projectName }: { name: string; projectName: string | null }) {
  const now = new Date();
  const date = now.toLocaleDateString(undefined, { weekday: 'long', month: 'long', day: 'numeric' });
  return (
    <div className="chat-greeting">
      <p className="chat-greeting-date">{date}</p>
      <h1 className="chat-greeting-heading">{`${salutation(now.getHours())}, ${name}`}</h1>
      {projectName !== null && (
        <p className="chat-greeting-project">
          <FolderIcon size={16} />
          <span>{projectName}</span>
        </p>
      )}
    </div>
  );
}

/** Actions that open something beside the list, which must not shift it. */
interface MessageHandlers {
  openSource: (source: ChatSource) => void;
  openChange: (change: MergedFileChange) => void;
  openWikiTarget: (target: string) => void;
  rate: (messageId: string, rating: MessageFeedback | null) => void;
  openEmailComposer: (conversationId: string) => void;
  finalizePdf: (draft: GeneratedPdfDraft) => void;
  regeneratePdf: (draft: GeneratedPdfDraft) => void;
  downloadPdf: (draft: GeneratedPdfDraft) => void;
}

const NO_ACTIVITIES: LiveActivity[] = [];
const NO_MESSAGES: ChatViewMessage[] = [];

function SourcesBlock({ sources, onOpen }: { sources: ChatSource[]; onOpen: (source: ChatSource) => void }) {
  const count = sources.length === 1 ? '1 source' : `${sources.length} sources`;
  return (
    <details className="source-block">
      <summary>{`Sources: ${count}`}</summary>
      <ol className="source-list">
        {sources.map((source, position) => (
          <li key={source.id || position}>
            <SourceCard
              index={source.citationIndex ?? position + 1}
              source={source}
              onOpen={() => onOpen(source)}
            />
          </li>
        ))}
      </ol>
    </details>
  );
}

function messageChips(refs: readonly ChatAttachmentRef[]): AttachmentChipItem[] {
  return refs.map((ref, position) => ({
    id: (ref.kind === 'file_asset' ? ref.file_id : ref.document_id) ?? `${position}-${ref.filename}`,
    filename: ref.filename,
    status: 'ready',
  }));
}

interface MessageArticleProps {
  message: ChatViewMessage;
  streaming: boolean;
  latestUser: boolean;
  conversationId: string | null;
  rating: MessageFeedback | null | undefined;
  handlers: MessageHandlers;
}

// Older messages keep their props while an answer streams, so they are not drawn again.
const MessageArticle = memo(function MessageArticle({
  message,
  streaming,
  latestUser,
  conversationId,
  rating,
  handlers,
}: MessageArticleProps) {
  const markdown = (
    <MessageMarkdown
      text={message.text}
      citations={message.sources}
      onCitationClick={(_index, source) => handlers.openSource(source)}
      onWikiLinkClick={handlers.openWikiTarget}
      drawsOnDemand
    />
  );
  let body: ReactNode;
  if (message.state === 'searching') {
    body = <SearchingCard scene={message.scene} />;
  } else if (message.state === 'working') {
    body = (
      <WorkingMessage
        liveActivity={message.liveActivity}
        liveActivities={message.liveActivities}
        readActivities={message.readActivities}
        statusNote={message.statusNote}
      />
    );
  } else if (streaming) {
    const activities =
      mergeLiveActivities(message.liveActivities, message.liveActivity, message.statusNote) ?? NO_ACTIVITIES;
    body = (
      <>
        <WorkingStatusLine activities={activities} />
        <LiveThinkingBlock activities={activities}>
          {message.role === 'assistant' && message.text.trim() !== '' ? markdown : null}
        </LiveThinkingBlock>
      </>
    );
  } else if (message.role === 'assistant') {
    body = <div className="assistant-reply-block">{markdown}</div>;
  } else if (message.role === 'system') {
    body = <div className="system-notice">{message.text}</div>;
  } else {
    // A user's words are shown as typed: never read as Markdown or HTML.
    body = <p className="user-message-text">{message.text}</p>;
  }
  const working = message.state === 'searching' || message.state === 'working';
  return (
    <article className={`message ${message.role}`} data-latest-user-message={latestUser ? 'true' : undefined}>
      {body}
      {message.role === 'user' && message.attachments && message.attachments.length > 0 && (
        <AttachmentChips items={messageChips(message.attachments)} variant="message" />
      )}
      {!working && message.generatedDocuments && message.generatedDocuments.length > 0 && (
        <div className="generated-pdf-card-list">
          {message.generatedDocuments.map((draft, position) => (
            <GeneratedPdfCard
              key={typeof draft.id === 'string' ? draft.id : position}
              draft={draft}
              onFinalize={handlers.finalizePdf}
              onRegenerate={handlers.regeneratePdf}
              onDownload={handlers.downloadPdf}
            />
          ))}
        </div>
      )}
      {!working &&
        message.role === 'assistant' &&
        conversationId !== null &&
        hasEmailDraftActivity(message.liveActivities) && (
          <EmailDraftNotice
            activities={message.liveActivities}
            onOpen={() => handlers.openEmailComposer(conversationId)}
          />
        )}
      {!working && message.fileChanges && message.fileChanges.length > 0 && (
        <EditCard changes={message.fileChanges} onOpenChange={handlers.openChange} />
      )}
      {!working && message.sources && message.sources.length > 0 && (
        <SourcesBlock sources={message.sources} onOpen={handlers.openSource} />
      )}
      {!working &&
        message.role === 'assistant' &&
        isServiceMessageId(message.id) &&
        conversationId !== null && (
          <MessageActions
            messageText={message.text}
            feedback={rating}
            onFeedback={(next) => handlers.rate(message.id, next)}
          />
        )}
    </article>
  );
});

export function ChatView() {
  const context = useOutletContext<ChatViewContext>();
  const live = useLiveThread(context.liveThreads, context.activeChatKey);
  // A streamed answer and whether its turn still runs come from one reading, never apart.
  const messages = context.liveThreads ? (live?.messages ?? NO_MESSAGES) : context.messages;
  const isBusy = context.liveThreads ? live?.status === 'streaming' : context.isBusy;
  const hasMessages = messages.length > 0;
  const { error, chatScrollBehavior, activeChatKey, accessToken, activeChatConversationId } = context;
  const contextRef = useRef(context);
  contextRef.current = context;
  const listRef = useRef<HTMLDivElement | null>(null);
  const pinnedRef = useRef(true);
  // Where following the stream last put the list, in which chat.
  const followedTop = useRef<{ chat: string; top: number } | null>(null);
  const scrollFrame = useRef<number | null>(null);
  // What the next frame does to follow the answer; one frame serves any number of changes.
  const followStep = useRef<(() => void) | null>(null);
  const [storedWindow, setStoredWindow] = useState<MessageWindow>(() =>
    openedWindow(activeChatKey, messages.length),
  );
  const messageWindow = currentWindow(storedWindow, activeChatKey, messages.length);
  if (messageWindow !== storedWindow) setStoredWindow(messageWindow);
  const windowRef = useRef(messageWindow);
  windowRef.current = messageWindow;
  // The first drawn article and where it was, while messages are added above it.
  const widenAnchor = useRef<{ element: Element; top: number } | null>(null);
  const [ratings, setRatings] = useState<Record<string, MessageFeedback | null>>({});
  const [droppedFileBatch, setDroppedFileBatch] = useState<DroppedFileBatch | null>(null);
  const bodyDrop = useFileDrop(bodyDragHasFiles, (event) => {
    // The composer took this drop already.
    if (event.defaultPrevented) return;
    event.preventDefault();
    const files = Array.from(event.dataTransfer.files ?? []);
    if (files.length > 0) {
      setDroppedFileBatch({ id: Date.now(), chatKey: contextRef.current.composerChatKey, files });
    }
  });
  const openDictationSettings = useCallback(() => contextRef.current.openSettings('speech'), []);
  const consumeDroppedFiles = useCallback((batchId: number) => {
    setDroppedFileBatch((batch) => (batch?.id === batchId ? null : batch));
  }, []);

  const lastMessage = messages[messages.length - 1];
  const streamingAnswer = isBusy && lastMessage?.role === 'assistant' ? lastMessage : null;
  const latestUserId = latestUserMessageId(messages);
  const snapTail =
    chatScrollBehavior === 'snap-to-top' &&
    (streamingAnswer !== null ||
      messages.some((m) => m.role === 'assistant' && (m.state === 'searching' || m.state === 'working')));

  const preserveListScroll = useCallback(<T,>(action: () => T): T => {
    const list = listRef.current;
    const offset = list?.scrollTop ?? 0;
    const result = action();
    if (list) {
      list.scrollTop = offset;
      requestAnimationFrame(() => {
        list.scrollTop = offset;
        requestAnimationFrame(() => {
          list.scrollTop = offset;
        });
      });
    }
    return result;
  }, []);

  const handlers = useMemo<MessageHandlers>(
    () => ({
      openSource: (source) => preserveListScroll(() => contextRef.current.openSource(source)),
      openWikiTarget: (target) => preserveListScroll(() => contextRef.current.openWikiTarget(target)),
      openChange: (change) =>
        preserveListScroll(() =>
          contextRef.current.openMurtavinePath(
            change.path || change.filename,
            change.filename || change.path,
            {
              type: change.type,
              contentType: change.contentType,
            },
          ),
        ),
      openEmailComposer: (conversationId) => {
        void contextRef.current.openEmailComposer?.(conversationId);
      },
      finalizePdf: (draft) => void contextRef.current.finalizeGeneratedPdfDraft(draft),
      regeneratePdf: (draft) => void contextRef.current.regenerateGeneratedPdfDraft(draft),
      downloadPdf: (draft) => void contextRef.current.downloadGeneratedPdfDraft(draft),
      rate: (messageId, rating) => {
        const { accessToken: token, activeChatConversationId: conversationId } = contextRef.current;
        if (!token || !conversationId) return;
        setRatings((all) => ({ ...all, [messageId]: rating }));
        putMessageFeedback(token, conversationId, messageId, rating).catch(() => {
          setRatings((all) => {
            const next = { ...all };
            delete next[messageId];
            return next;
          });
        });
      },
    }),
    [preserveListScroll],
  );

  // "stream-in-view" follows every streamed change; "snap-to-top" moves only for a new message.
  const scrollKey =
    chatScrollBehavior === 'snap-to-top' ? snapScrollKey(messages) : streamScrollKey(messages);

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!hasMessages || activeChatKey === null || !list) {
      followStep.current = null;
      return;
    }
    followStep.current = () => {
      if (chatScrollBehavior === 'stream-in-view') {
        if (!pinnedRef.current) return;
        // The reader's scroll reaches onScroll only with the next frame; a change drawn
        // before then must not pull the list back down.
        const followed = followedTop.current;
        if (followed?.chat === activeChatKey && list.scrollTop < followed.top && !isNearBottom(list)) {
          pinnedRef.current = false;
          return;
        }
        list.scrollTop = list.scrollHeight;
        followedTop.current = { chat: activeChatKey, top: list.scrollTop };
      } else {
        const latest = list.querySelector<HTMLElement>('[data-latest-user-message="true"]');
        if (!latest) return;
        list.scrollTop += latest.getBoundingClientRect().top - list.getBoundingClientRect().top;
        pinnedRef.current = isNearBottom(list);
      }
    };
    // Moved in the frame's own callback, where the layout it reads is the one the frame needs
    // anyway, not once per change.
    scrollFrame.current ??= requestAnimationFrame(() => {
      scrollFrame.current = null;
      followStep.current?.();
    });
  }, [chatScrollBehavior, hasMessages, activeChatKey, scrollKey]);

  // A long conversation's drawn part: kept in place when messages are added above it, and
  // widened until it fills the list.
  useLayoutEffect(() => {
    const list = listRef.current;
    const anchor = widenAnchor.current;
    widenAnchor.current = null;
    if (!list) return;
    if (anchor?.element.isConnected) {
      list.scrollTop += anchor.element.getBoundingClientRect().top - anchor.top;
    }
    const drawn = windowRef.current;
    if (drawn.start > 0 && list.scrollHeight < list.clientHeight * FILL_SCREENS) {
      setStoredWindow(widened(drawn));
    }
  }, [messageWindow.chat, messageWindow.start]);

  // While the list follows the answer, messages far above the bottom are let go.
  useLayoutEffect(() => {
    const list = listRef.current;
    const drawn = windowRef.current;
    if (!list || chatScrollBehavior !== 'stream-in-view' || !pinnedRef.current) return;
    if (drawn.total <= WINDOW_FROM_MESSAGES) return;
    const top = list.getBoundingClientRect().top - list.scrollTop;
    const boxes = Array.from(list.querySelectorAll(':scope > article'), (article) => {
      const box = article.getBoundingClientRect();
      return { top: box.top - top, bottom: box.bottom - top };
    });
    const kept = firstKept(boxes, list.scrollHeight, list.clientHeight * KEEP_SCREENS);
    if (kept > 0) setStoredWindow({ ...drawn, start: drawn.start + kept });
  }, [chatScrollBehavior, messageWindow.total]);

  useEffect(
    () => () => {
      if (scrollFrame.current !== null) cancelAnimationFrame(scrollFrame.current);
    },
    [],
  );

  // A listener of the list's own: following the answer scrolls it on every drawing, and the
  // handler needs nothing of the drawing's event system.
  const onListScroll = useRef<(list: HTMLDivElement) => void>(() => undefined);
  onListScroll.current = (list) => {
    // The event of following's own scroll can arrive after the answer grew again: the
    // reader let go only when the list is above where following put it.
    const followed = followedTop.current;
    const stillFollowed =
      pinnedRef.current && followed?.chat === activeChatKey && list.scrollTop >= followed.top;
    pinnedRef.current = stillFollowed || isNearBottom(list);
    const drawn = windowRef.current;
    if (drawn.start > 0 && widenAnchor.current === null && list.scrollTop < list.clientHeight / 2) {
      const first = list.querySelector(':scope > article');
      if (first) widenAnchor.current = { element: first, top: first.getBoundingClientRect().top };
      setStoredWindow(widened(drawn));
    }
  };
  useEffect(() => {
    const list = listRef.current;
    if (!list) return undefined;
    const listener = () => onListScroll.current(list);
    list.addEventListener('scroll', listener, { passive: true });
    return () => list.removeEventListener('scroll', listener);
  }, []);

  const composer = (
    <ChatComposer
      key={hasMessages ? 'bottom' : 'top'}
      accessToken={accessToken}
      chatKey={context.composerChatKey}
      composerResetKey={context.composerResetKey}
      draft={context.composerDraft}
      attachments={context.composerAttachments}
      isBusy={isBusy}
      onAttachmentsChange={context.setComposerAttachments}
      onDraftChange={context.setComposerDraft}
      readDraft={context.readComposerDraft}
      onOpenDictationSettings={openDictationSettings}
      droppedFileBatch={droppedFileBatch}
      onDroppedFilesConsumed={consumeDroppedFiles}
      onStop={context.stopChatGeneration}
      submitChat={context.submitChat}
    />
  );

  const classes = ['chat-body'];
  if (hasMessages) classes.push('active-chat');
  if (bodyDrop.active) classes.push('chat-body--drag-active');
  const listClasses = snapTail ? 'message-list message-list--snap-tail' : 'message-list';

  return (
    <div className={classes.join(' ')} {...bodyDrop.handlers}>
      {bodyDrop.active && <div className="chat-drop-overlay">{ATTACHMENT_TEXTS.bodyDrop}</div>}
      {!hasMessages && (
        <>
          <Greeting name={context.currentUserName} projectName={context.activeChatProjectName} />
          {composer}
        </>
      )}
      {error !== '' && (
        <div className="error-banner" role="alert">
          {error}
        </div>
      )}
      <div ref={listRef} className={listClasses} aria-live="polite">
        {messages.slice(messageWindow.start).map((message) => (
          <MessageArticle
            key={message.id}
            message={message}
            streaming={message === streamingAnswer}
            latestUser={message.id === latestUserId}
            conversationId={activeChatConversationId}
            rating={message.id in ratings ? ratings[message.id] : message.feedback}
            handlers={handlers}
          />
        ))}
      </div>
      {hasMessages && <div className="bottom-composer">{composer}</div>}
    </div>
  );
}
