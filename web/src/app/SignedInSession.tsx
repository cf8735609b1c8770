// The signed-in window with the state that lives exactly as long as it does:
// chat, projects, the document reader, the e-mail composer and the pinned
// applications. It comes in the signed-in chunk, so the connect and sign-in
// screens start without any of it; leaving the window runs the session resets.
import {
  Suspense,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  type Dispatch,
  type MutableRefObject,
  type ReactNode,
  type SetStateAction,
} from 'react';
import { AppWindow } from './AppWindow';
import { ModalHost } from './ModalHost';
import { lazyNamed } from './lazyScreens';
import type { RouteContext } from './routeContext';
import type { AuthController } from '../auth';
import type { SessionSockets } from './useSessionSockets';
import {
  EMAIL_TOOLS,
  keepChatListScroll,
  loadChatScreens,
  useChatController,
  useChatProjects,
  useEmailDraftComposer,
} from '../chat';
import {
  backfillPinnedApplications,
  loadKnowledgeScreens,
  pinnedInstanceId,
  setPinnedApplicationsInstance,
  useDocumentReader,
  usePinnedApplications,
} from '../knowledge';
import { startWindowDrag } from '../components/WindowFrame';
import type { SettingsTabId } from '../settings';
import { endSessionState, type SessionResets } from './sessionResets';
import type { Theme } from './theme';

const DocumentReaderPane = lazyNamed(loadKnowledgeScreens, 'DocumentReaderPane');
const EmailComposerPane = lazyNamed(loadChatScreens, 'EmailComposerPane');
const ProjectConversationSection = lazyNamed(loadChatScreens, 'ProjectConversationSection');

export interface SignedInSessionProps {
  auth: AuthController;
  sessionSockets: SessionSockets;
  busy: boolean;
  setBusy: Dispatch<SetStateAction<boolean>>;
  appError: string;
  setAppError: Dispatch<SetStateAction<string>>;
  navigate: (path: string, options?: { replace?: boolean }) => void;
  pathname: string;
  theme: Theme;
  onToggleTheme: () => void;
  openSettings: (tab?: SettingsTabId) => void;
  settingsShown: boolean;
  settingsFirstTab: SettingsTabId;
  onCloseSettings: () => void;
  banner: ReactNode;
  /** Filled while the window is up, so a session that ends resets what it holds. */
  resets: MutableRefObject<SessionResets>;
}

export function SignedInSession({
  auth,
  sessionSockets,
  busy,
  setBusy,
  appError,
  setAppError,
  navigate,
  pathname,
  theme,
  onToggleTheme,
  openSettings,
  settingsShown,
  settingsFirstTab,
  onCloseSettings,
  banner,
  resets,
}: SignedInSessionProps) {
  const { accessToken, currentUser, configuredBaseUrl } = auth;
  const pinned = usePinnedApplications();
  const navigateHome = useCallback((path: string) => navigate(path), [navigate]);
  const activeChatKeyRef = useRef<string | null>(null);
  const { openLoginModal } = auth;
  const requireLogin = useCallback(
    (message: string) => {
      setAppError(message);
      openLoginModal();
    },
    [openLoginModal, setAppError],
  );
  const documents = useDocumentReader({
    accessToken,
    activeChatKeyRef,
    knowledgeEvents: sessionSockets.knowledgeEvents,
    setAppError,
    requireLogin,
  });
  const projects = useChatProjects({
    accessToken,
    setBusy,
    setAppError,
    onNewProject: documents.resetDocumentReader,
    navigateHome,
  });
  const chat = useChatController({
    accessToken,
    activeChatKeyRef,
    activeChatProjectTarget: projects.activeChatProjectTarget,
    activeChatProjectTargetRef: projects.activeChatProjectTargetRef,
    selectChatProjectTarget: projects.selectChatProjectTarget,
    setBusy,
    setAppError,
    requireLogin,
    navigateHome,
    // The reader keeps one state per chat: the app tells it which chat is shown and which is gone.
    onActiveChatChange: (key) => documents.switchDocumentReaderToChat(key),
    onConversationRemoved: (key) => documents.deleteStoredDocumentReader(key),
    onActivity: (activity, conversationId) => {
      if (activity.tool === null || !EMAIL_TOOLS.has(activity.tool) || conversationId === null) return;
      const current = composerRef.current;
      current?.refreshForIncomingDraft(conversationId, current.state.drafts.length);
    },
  });
  const composer = useEmailDraftComposer(accessToken);
  const composerRef = useRef(composer);
  composerRef.current = composer;

  useLayoutEffect(() => {
    resets.current = {
      abortAllChatGenerations: chat.abortAllChatGenerations,
      resetChatThreads: chat.resetChatThreads,
      resetChatProjects: projects.resetChatProjects,
      clearStoredDocumentReaders: documents.clearStoredDocumentReaders,
      resetDocumentReader: documents.resetDocumentReader,
    };
  });
  // The window goes when the session ends (or the page leaves it): what it held goes with it.
  // A passive effect, because a suspending screen below takes down layout effects while it
  // loads, and that must not end the session's state.
  useEffect(() => () => endSessionState(resets), [resets]);

  const { refreshChatProjects } = projects;
  const { refreshChatConversations } = chat;
  useEffect(() => {
    if (accessToken === null) return;
    void refreshChatProjects(accessToken);
    void refreshChatConversations(accessToken);
  }, [accessToken, refreshChatProjects, refreshChatConversations]);

  const userId = currentUser?.id ?? null;
  useEffect(() => {
    if (accessToken && userId && configuredBaseUrl) {
      setPinnedApplicationsInstance({ instanceId: pinnedInstanceId(userId, configuredBaseUrl), accessToken });
      backfillPinnedApplications().catch((failure: unknown) => {
        console.warn('[pinned-apps] reading the pinned applications failed', failure);
      });
    } else {
      setPinnedApplicationsInstance({ instanceId: null });
    }
  }, [accessToken, userId, configuredBaseUrl]);
  useEffect(() => () => setPinnedApplicationsInstance({ instanceId: null }), []);

  const routeContext: RouteContext = useMemo(
    () => ({
      accessToken: auth.accessToken,
      authReady: auth.authReady,
      currentUser: auth.currentUser,
      currentUserName: auth.currentUserName,
      isLoggedIn: auth.isLoggedIn,
      knowledgeEvent: sessionSockets.knowledgeEvent,
      knowledgeEvents: sessionSockets.knowledgeEvents,
      updateCurrentUser: auth.setCurrentUser,
      activeChatProjectName: projects.activeChatProjectName,
      error: chat.activeChatError !== '' ? chat.activeChatError : appError,
      openSettings,
      ...chat,
      isBusy: chat.activeChatBusy,
      activeChatConversationId: chat.chatConversationId,
      openSource: documents.openSource,
      openMurtavinePath: documents.openMurtavinePath,
      openWikiTarget: documents.openWikiTarget,
      openEmailComposer: composer.openForConversation,
    }),
    [
      auth,
      sessionSockets.knowledgeEvent,
      sessionSockets.knowledgeEvents,
      chat,
      projects.activeChatProjectName,
      appError,
      openSettings,
      composer.openForConversation,
      documents.openSource,
      documents.openMurtavinePath,
      documents.openWikiTarget,
    ],
  );

  const { deleteChatProjectOnly, activeChatProjectTargetRef, selectChatProjectTarget } = projects;
  const { handleProjectDeleted } = chat;
  const deleteProject = useCallback(
    async (projectId: string) => {
      try {
        await deleteChatProjectOnly(projectId);
        handleProjectDeleted(projectId);
        if (activeChatProjectTargetRef.current === projectId) selectChatProjectTarget('unfiled');
      } catch {
        // The list stays as it was; the dialog is already gone.
      }
    },
    [deleteChatProjectOnly, handleProjectDeleted, activeChatProjectTargetRef, selectChatProjectTarget],
  );

  const chatSidebar = (
    <ProjectConversationSection
      activeChatConversationId={chat.activeSidebarConversationId}
      activeChatProjectTarget={projects.activeChatProjectTarget}
      chatConversations={chat.visibleChatConversations}
      chatProjects={projects.chatProjects}
      conversationIdToKey={chat.conversationIdToKey}
      conversationSidebarStatuses={chat.conversationSidebarStatuses}
      isBusy={busy}
      isLoadingChatHistory={chat.isLoadingChatHistory}
      projectCreationRequestId={projects.projectCreationRequestId}
      onCreateProject={projects.handleCreateChatProject}
      onDeleteConversation={chat.handleDeleteChatConversation}
      onDeleteProject={deleteProject}
      onMoveConversation={chat.handleMoveChatConversation}
      onNewChat={chat.startNewChat}
      onOpenChatConversation={chat.openChatConversation}
      onRenameConversation={chat.handleRenameChatConversation}
      onRenameProject={projects.handleRenameChatProject}
      onSelectProjectTarget={projects.selectChatProjectTarget}
      onStartCreateProject={projects.handleStartChatProjectCreate}
    />
  );

  const reader = documents.documentReader;
  const knowledgeEvent = sessionSockets.knowledgeEvent;
  const eventSource = knowledgeEvent?.payload.source;
  const readerEventSource =
    knowledgeEvent !== null && knowledgeEvent.path === reader.path && typeof eventSource === 'string'
      ? eventSource
      : null;
  const { updateOpenDocumentContent } = documents;
  const readerPath = reader.path;
  const onReaderRemoteUpdate = useCallback(
    (content: string, revision: string) => {
      if (readerPath !== null) updateOpenDocumentContent(readerPath, content, revision);
    },
    [readerPath, updateOpenDocumentContent],
  );

  const { openDocumentPath, openWikiTarget } = documents;
  const openReaderDocument = useCallback(
    (path: string) => keepChatListScroll(() => openDocumentPath(path)),
    [openDocumentPath],
  );
  const openReaderWikiTarget = useCallback(
    (target: string, fromPath: string) => keepChatListScroll(() => openWikiTarget(target, fromPath)),
    [openWikiTarget],
  );

  // Its own boundary: a screen still loading below never hides, and so never resets, this state.
  return (
    <Suspense fallback={null}>
      <AppWindow
        pathname={pathname}
        navigate={navigate}
        routeContext={routeContext}
        currentUser={auth.currentUser}
        userName={auth.currentUserName}
        serviceRoot={auth.health?.root ? auth.health.root : null}
        role={auth.currentUserRole}
        busy={busy}
        theme={theme}
        onToggleTheme={onToggleTheme}
        onOpenSettings={() => openSettings('account')}
        onLogout={() => void auth.logout()}
        applications={pinned.applications}
        onRemoveApplication={(id) => {
          // The rail shows no failure; the pin is back in place already.
          pinned.unpinApplication(id).catch(() => undefined);
        }}
        documentReader={documents.documentReader}
        onCloseDocumentReader={documents.resetDocumentReader}
        composer={composer.state}
        onCloseComposer={composer.reset}
        connectionStatus={chat.chatConnectionStatus ?? sessionSockets.connectionStatus}
        chatSidebar={chatSidebar}
        readerPane={(open, startResize) => (
          <DocumentReaderPane
            accessToken={accessToken}
            open={open}
            view={reader.view}
            status={reader.status}
            document={reader.document}
            path={reader.path}
            target={reader.target}
            title={reader.title ?? null}
            error={reader.error}
            objectUrl={reader.objectUrl ?? null}
            contentType={reader.contentType ?? null}
            lastKnowledgeEventSource={readerEventSource}
            onOpenDocument={openReaderDocument}
            onOpenChatConversation={chat.openChatConversation}
            onOpenWikiTarget={openReaderWikiTarget}
            onRemoteUpdate={onReaderRemoteUpdate}
            onResizeStart={startResize}
            onWindowDrag={startWindowDrag}
          />
        )}
        composerPane={(startResize) => (
          <EmailComposerPane
            state={composer.state}
            onClose={composer.reset}
            onNext={composer.next}
            onPrev={composer.prev}
            onEditField={composer.editField}
            onSend={(id) => void composer.send(id)}
            onDiscard={(id) => void composer.discard(id)}
            onStartResize={startResize}
          />
        )}
      >
        {banner}
        <ModalHost
          settingsShown={settingsShown}
          settingsFirstTab={settingsFirstTab}
          onCloseSettings={onCloseSettings}
          routeContext={routeContext}
          formSession={auth.formSession}
          busy={busy}
        />
      </AppWindow>
    </Suspense>
  );
}
