// The Apps tab's part of the settings dialog: the managed apps with the GitHub
// token dialog, and the MCP servers with their form. Both lists load when the
// tab is chosen, whichever inline tab shows, and again only when it is chosen
// again: a failing service is not asked again by itself.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { formatAppError, isDesktopRuntime } from '../platform';
import { MCP_OAUTH_DESKTOP_ONLY } from './browserCommands';
import {
  connectManagedApp as connectManagedAppCommand,
  createMcpConnection,
  deleteMcpConnection,
  disconnectManagedApp as disconnectManagedAppCommand,
  listManagedApps,
  listMcpConnections,
  mcpDesktopConnect,
  saveGithubMcpToken,
  updateMcpConnection,
} from './mcpCommands';
import {
  buildMcpPayload,
  emptyMcpForm,
  McpFormError,
  mcpFormFromConnection,
  replaceManagedApp,
  type McpFormFields,
} from './mcpForm';
import type { ManagedMcpApp, McpConnection, McpFormRow } from './mcpTypes';
import type { SettingsAction, SettingsNotice, StillCurrent } from './settingsState';
import type { SettingsTabId } from './settingsTabs';

export const MANAGED_APP_OAUTH_DESKTOP_ONLY = 'Managed app OAuth is only available in the desktop app.';

export type AppsSection = 'managed' | 'mcp';
export type McpPanelMode = 'list' | 'form';

type TextField = 'mcpLabel' | 'mcpUrl' | 'mcpCommand' | 'mcpCwd' | 'mcpBearerTokenEnvVar' | 'mcpTransport';
type RowField = 'mcpHeaderRows' | 'mcpHeaderEnvRows' | 'mcpEnvRows' | 'mcpArgRows' | 'mcpEnvPassthroughRows';

/** A set kept as state, with a mirror that guards synchronously. */
function usePendingSet() {
  const [pending, setPending] = useState<ReadonlySet<string>>(() => new Set());
  const mirror = useRef(new Set<string>());
  const mark = useCallback((id: string, running: boolean) => {
    if (running) mirror.current.add(id);
    else mirror.current.delete(id);
    setPending(new Set(mirror.current));
  }, []);
  const clear = useCallback(() => {
    mirror.current.clear();
    setPending(new Set());
  }, []);
  const has = useCallback((id: string) => mirror.current.has(id), []);
  return { pending, mark, clear, has };
}

/** A list loaded once per token; a failure leaves it not loaded. */
function useLoadedList<T>(load: (token: string) => Promise<T[]>, setErrorText: (text: string) => void) {
  const [items, setItems] = useState<T[]>([]);
  const [loading, setLoading] = useState(false);
  const loaded = useRef(false);
  const inFlight = useRef(false);
  const fetchList = useCallback(
    async (token: string, stillCurrent: StillCurrent) => {
      inFlight.current = true;
      setLoading(true);
      setErrorText('');
      try {
        const answer = await load(token);
        if (!stillCurrent()) return;
        setItems(Array.isArray(answer) ? answer : []);
        loaded.current = true;
      } catch (failure) {
        if (stillCurrent()) setErrorText(formatAppError(failure));
      } finally {
        if (stillCurrent()) {
          inFlight.current = false;
          setLoading(false);
        }
      }
    },
    [load, setErrorText],
  );
  const loadUnlessLoaded = useCallback(
    (token: string, stillCurrent: StillCurrent) => {
      if (loaded.current || inFlight.current) return;
      void fetchList(token, stillCurrent);
    },
    [fetchList],
  );
  const reset = useCallback(() => {
    loaded.current = false;
    inFlight.current = false;
    setLoading(false);
    setItems([]);
  }, []);
  return { items, setItems, loading, fetchList, loadUnlessLoaded, reset };
}

/** Ends the action's "Opening…" text when it fails. */
function clearingSuccess(setSuccessText: (text: string) => void) {
  return async <T>(work: () => Promise<T>): Promise<T> => {
    try {
      return await work();
    } catch (failure) {
      setSuccessText('');
      throw failure;
    }
  };
}

export function useAppsSlice({
  accessToken,
  activeTab,
  notice,
  runAction,
  currentTest,
}: {
  accessToken: string | null;
  activeTab: SettingsTabId;
  notice: SettingsNotice;
  runAction: SettingsAction;
  currentTest: () => StillCurrent;
}) {
  const { clear, setErrorText, setSuccessText } = notice;
  const [appsSection, setAppsSection] = useState<AppsSection>('managed');

  const apps = useLoadedList<ManagedMcpApp>(listManagedApps, setErrorText);
  const servers = useLoadedList<McpConnection>(listMcpConnections, setErrorText);
  const { pending: pendingManagedAppKeys, mark: markApp, clear: clearPendingApps } = usePendingSet();
  const {
    pending: pendingMcpToggleIds,
    mark: markToggle,
    clear: clearPendingToggles,
    has: toggleRunning,
  } = usePendingSet();
  const [mcpSubmitting, setMcpSubmitting] = useState(false);
  const [mcpPanelMode, setMcpPanelMode] = useState<McpPanelMode>('list');
  const [form, setForm] = useState<McpFormFields>(emptyMcpForm);
  const [githubTokenApp, setGithubTokenApp] = useState<ManagedMcpApp | null>(null);
  const [githubTokenInput, setGithubTokenInput] = useState('');
  // The flag draws the dialog; its mirror guards closing synchronously. One
  // setter moves both, so the token reset cannot clear one and leave the other.
  const [githubTokenSaving, setGithubTokenSavingState] = useState(false);
  const savingRef = useRef(false);
  const setGithubTokenSaving = useCallback((saving: boolean) => {
    savingRef.current = saving;
    setGithubTokenSavingState(saving);
  }, []);
  const { setItems: setManagedApps, reset: resetApps, loadUnlessLoaded: loadAppsUnlessLoaded } = apps;
  const {
    setItems: setMcpConnections,
    fetchList: fetchMcpConnections,
    reset: resetServers,
    loadUnlessLoaded: loadServersUnlessLoaded,
  } = servers;

  const resetMcpForm = useCallback(() => setForm(emptyMcpForm()), []);

  const reset = useCallback(() => {
    resetApps();
    resetServers();
    clearPendingApps();
    clearPendingToggles();
    setMcpSubmitting(false);
    setMcpPanelMode('list');
    setForm(emptyMcpForm());
    setGithubTokenApp(null);
    setGithubTokenInput('');
    setGithubTokenSaving(false);
  }, [resetApps, resetServers, clearPendingApps, clearPendingToggles, setGithubTokenSaving]);

  // Keyed on the tab and the token only: a load that ends never starts another.
  useEffect(() => {
    if (activeTab !== 'apps' || !accessToken) return;
    const stillCurrent = currentTest();
    loadAppsUnlessLoaded(accessToken, stillCurrent);
    loadServersUnlessLoaded(accessToken, stillCurrent);
  }, [activeTab, accessToken, currentTest, loadAppsUnlessLoaded, loadServersUnlessLoaded]);

  const changeAppsSection = useCallback((section: AppsSection) => setAppsSection(section), []);

  // ---- managed apps -------------------------------------------------------

  const openGithubTokenDialog = useCallback(
    (app: ManagedMcpApp) => {
      setGithubTokenApp(app);
      setGithubTokenInput('');
      clear();
    },
    [clear],
  );

  const closeGithubTokenDialog = useCallback(() => {
    if (savingRef.current) return;
    setGithubTokenApp(null);
    setGithubTokenInput('');
  }, []);

  const withSuccessCleared = useMemo(() => clearingSuccess(setSuccessText), [setSuccessText]);

  const connectManagedApp = useCallback(
    async (app: ManagedMcpApp) => {
      if (app.app_key === 'github') {
        openGithubTokenDialog(app);
        return;
      }
      await runAction(
        (running) => markApp(app.app_key, running),
        (token, stillCurrent) =>
          withSuccessCleared(async () => {
            const answered = await connectManagedAppCommand(token, app.app_key);
            if (!stillCurrent()) return;
            setManagedApps((list) => replaceManagedApp(list, answered));
            const connection = answered.connection;
            if (connection?.auth_required) {
              if (!isDesktopRuntime()) throw MANAGED_APP_OAUTH_DESKTOP_ONLY;
              setSuccessText(`Opening ${answered.label} authentication…`);
              const signedIn = await mcpDesktopConnect(token, connection.id);
              if (!stillCurrent()) return;
              setManagedApps((list) => replaceManagedApp(list, { ...answered, connection: signedIn }));
            }
            return `${answered.label} connected.`;
          }),
      );
    },
    [openGithubTokenDialog, runAction, markApp, withSuccessCleared, setManagedApps, setSuccessText],
  );

  const reconnectManagedApp = useCallback(
    async (app: ManagedMcpApp) => {
      if (app.app_key === 'github') {
        openGithubTokenDialog(app);
        return;
      }
      const connection = app.connection;
      if (!accessToken || !connection) return;
      if (!isDesktopRuntime()) {
        setErrorText(MANAGED_APP_OAUTH_DESKTOP_ONLY);
        return;
      }
      await runAction(
        (running) => markApp(app.app_key, running),
        (token, stillCurrent) =>
          withSuccessCleared(async () => {
            setSuccessText(`Opening ${app.label} authentication…`);
            const signedIn = await mcpDesktopConnect(token, connection.id);
            if (!stillCurrent()) return;
            setManagedApps((list) =>
              list.map((entry) =>
                entry.app_key === app.app_key ? { ...entry, connection: signedIn } : entry,
              ),
            );
            return `${app.label} connected.`;
          }),
      );
    },
    [
      accessToken,
      openGithubTokenDialog,
      runAction,
      markApp,
      withSuccessCleared,
      setManagedApps,
      setErrorText,
      setSuccessText,
    ],
  );

  const disconnectManagedApp = useCallback(
    (app: ManagedMcpApp) =>
      runAction(
        (running) => markApp(app.app_key, running),
        async (token, stillCurrent) => {
          await disconnectManagedAppCommand(token, app.app_key);
          if (!stillCurrent()) return;
          setManagedApps((list) =>
            list.map((entry) => (entry.app_key === app.app_key ? { ...entry, connection: null } : entry)),
          );
          return `${app.label} disconnected.`;
        },
      ),
    [runAction, markApp, setManagedApps],
  );

  const saveGithubToken = useCallback(async () => {
    const token = githubTokenInput.trim();
    if (!githubTokenApp || token === '') return;
    await runAction(
      (running) => {
        setGithubTokenSaving(running);
        markApp('github', running);
      },
      async (accessTokenNow, stillCurrent) => {
        const answered = await saveGithubMcpToken(accessTokenNow, token);
        if (!stillCurrent()) return;
        setManagedApps((list) => replaceManagedApp(list, answered));
        setGithubTokenApp(null);
        setGithubTokenInput('');
        return 'GitHub connected.';
      },
    );
  }, [githubTokenApp, githubTokenInput, runAction, markApp, setManagedApps, setGithubTokenSaving]);

  // ---- MCP servers --------------------------------------------------------

  const openMcpForm = useCallback(() => {
    resetMcpForm();
    setAppsSection('mcp');
    clear();
    setMcpPanelMode('form');
  }, [clear, resetMcpForm]);

  const returnToMcpConnectionList = useCallback(() => {
    resetMcpForm();
    clear();
    setMcpPanelMode('list');
  }, [clear, resetMcpForm]);

  const editMcpConnection = useCallback(
    (connection: McpConnection) => {
      setAppsSection('mcp');
      setMcpPanelMode('form');
      setForm(mcpFormFromConnection(connection));
      clear();
    },
    [clear],
  );

  const removeMcpConnection = useCallback(
    (connection: McpConnection) =>
      runAction(setMcpSubmitting, async (token, stillCurrent) => {
        await deleteMcpConnection(token, connection.id);
        if (!stillCurrent()) return;
        setMcpConnections((list) => list.filter((entry) => entry.id !== connection.id));
        setForm((current) => (current.editingMcpConnectionId === connection.id ? emptyMcpForm() : current));
        return 'MCP server removed.';
      }),
    [runAction, setMcpConnections],
  );

  const toggleMcpConnection = useCallback(
    async (connection: McpConnection) => {
      if (!accessToken || toggleRunning(connection.id)) return;
      const before = connection.enabled;
      const setEnabled = (enabled: boolean) =>
        setMcpConnections((list) =>
          list.map((entry) => (entry.id === connection.id ? { ...entry, enabled } : entry)),
        );
      await runAction(
        (running) => markToggle(connection.id, running),
        async (token, stillCurrent) => {
          setEnabled(!before);
          try {
            const answered = await updateMcpConnection(token, connection.id, { enabled: !before });
            if (!stillCurrent()) return;
            setMcpConnections((list) => list.map((entry) => (entry.id === answered.id ? answered : entry)));
            return answered.enabled ? 'MCP server enabled.' : undefined;
          } catch (failure) {
            if (stillCurrent()) setEnabled(before);
            throw failure;
          }
        },
      );
    },
    [accessToken, runAction, toggleRunning, markToggle, setMcpConnections],
  );

  const authenticateMcpConnection = useCallback(
    async (connection: McpConnection) => {
      if (!accessToken || !isDesktopRuntime()) {
        setErrorText(MCP_OAUTH_DESKTOP_ONLY);
        return;
      }
      await runAction(setMcpSubmitting, (token, stillCurrent) =>
        withSuccessCleared(async () => {
          setSuccessText('Opening MCP authentication…');
          const answered = await mcpDesktopConnect(token, connection.id);
          if (!stillCurrent()) return;
          setMcpConnections((list) => list.map((entry) => (entry.id === answered.id ? answered : entry)));
          return 'MCP server authenticated.';
        }),
      );
    },
    [accessToken, runAction, withSuccessCleared, setErrorText, setSuccessText, setMcpConnections],
  );

  const saveMcpConnection = useCallback(
    () =>
      runAction(setMcpSubmitting, async (token, stillCurrent) => {
        let payload;
        try {
          payload = buildMcpPayload(form);
        } catch (failure) {
          throw failure instanceof McpFormError ? failure.message : failure;
        }
        const editingId = form.editingMcpConnectionId;
        const answered =
          editingId === null
            ? await createMcpConnection(token, payload)
            : await updateMcpConnection(token, editingId, payload);
        if (!stillCurrent()) return;
        setMcpConnections((list) =>
          list.some((entry) => entry.id === answered.id)
            ? list.map((entry) => (entry.id === answered.id ? answered : entry))
            : [answered, ...list],
        );
        await fetchMcpConnections(token, stillCurrent);
        if (!stillCurrent()) return;
        setForm(emptyMcpForm());
        setMcpPanelMode('list');
        return editingId === null ? 'MCP server added.' : 'MCP server updated.';
      }),
    [form, runAction, setMcpConnections, fetchMcpConnections],
  );

  const setters = useMemo(() => {
    const text = (field: TextField) => (value: string) =>
      setForm((current) => ({ ...current, [field]: value }));
    const rows = (field: RowField) => (value: McpFormRow[]) =>
      setForm((current) => ({ ...current, [field]: value }));
    return {
      setMcpLabel: text('mcpLabel'),
      setMcpUrl: text('mcpUrl'),
      setMcpCommand: text('mcpCommand'),
      setMcpCwd: text('mcpCwd'),
      setMcpBearerTokenEnvVar: text('mcpBearerTokenEnvVar'),
      setMcpTransport: text('mcpTransport'),
      setMcpHeaderRows: rows('mcpHeaderRows'),
      setMcpHeaderEnvRows: rows('mcpHeaderEnvRows'),
      setMcpEnvRows: rows('mcpEnvRows'),
      setMcpArgRows: rows('mcpArgRows'),
      setMcpEnvPassthroughRows: rows('mcpEnvPassthroughRows'),
    };
  }, []);

  return {
    reset,
    appsSection,
    changeAppsSection,
    // managed apps
    managedApps: apps.items,
    managedAppsLoading: apps.loading,
    pendingManagedAppKeys,
    connectManagedApp,
    reconnectManagedApp,
    disconnectManagedApp,
    githubTokenApp,
    githubTokenInput,
    setGithubTokenInput,
    githubTokenSaving,
    openGithubTokenDialog,
    closeGithubTokenDialog,
    saveGithubToken,
    // MCP servers
    mcpConnections: servers.items,
    mcpConnectionsLoading: servers.loading,
    loadMcpConnections: fetchMcpConnections,
    mcpSubmitting,
    pendingMcpToggleIds,
    mcpPanelMode,
    ...form,
    ...setters,
    openMcpForm,
    returnToMcpConnectionList,
    editMcpConnection,
    removeMcpConnection,
    toggleMcpConnection,
    authenticateMcpConnection,
    saveMcpConnection,
  };
}

export type AppsSlice = ReturnType<typeof useAppsSlice>;
