// The two window size modes: compact for the sign-in surfaces, workspace when
// signed in. Desktop only; sizes are logical pixels of the inner area.
import { invokeCommand } from '../platform/invokeCommand';
import { desktopWindow, type LogicalSize } from '../platform/desktop';
import { isDesktopRuntime } from '../platform/runtime';

export type WindowSizeMode = 'compact' | 'workspace';

export const COMPACT_MIN_SIZE: LogicalSize = { width: 560, height: 620 };
export const COMPACT_MAX_SIZE: LogicalSize = { width: 620, height: 680 };
export const WORKSPACE_MIN_SIZE: LogicalSize = { width: 900, height: 640 };
export const WORKSPACE_DEFAULT_SIZE: LogicalSize = { width: 1100, height: 760 };

export const WINDOW_SIZE_MODE_FAILED = 'Unable to update Murtavine window size mode.';

/** The native operations the modes use; tests pass a fake. */
export interface WindowSizeApi {
  saveState(): Promise<unknown>;
  setPersistence(enabled: boolean): Promise<unknown>;
  setMinSize(size: LogicalSize): Promise<unknown>;
  innerSize(): Promise<LogicalSize>;
  setSize(size: LogicalSize): Promise<unknown>;
  /** True when the saved geometry was applied. */
  restoreState(): Promise<boolean>;
}

export const desktopWindowSizeApi: WindowSizeApi = {
  saveState: () => invokeCommand('murtavine_save_main_window_state'),
  setPersistence: (enabled) => invokeCommand('murtavine_set_main_window_state_persistence', { enabled }),
  setMinSize: (size) => desktopWindow.setMinSize(size),
  innerSize: () => desktopWindow.innerSize(),
  setSize: (size) => desktopWindow.setSize(size),
  restoreState: async () => (await invokeCommand<unknown>('murtavine_restore_main_window_state')) === true,
};

export interface SessionShape {
  authReady: boolean;
  configuredBaseUrl: string | null;
  isLoggedIn: boolean;
}

export function chooseWindowSizeMode({
  authReady,
  configuredBaseUrl,
  isLoggedIn,
}: SessionShape): WindowSizeMode {
  return authReady && (configuredBaseUrl === null || !isLoggedIn) ? 'compact' : 'workspace';
}

/**
 * Runs one mode's steps, asking `isCancelled` after each; the first failure
 * is logged and ends the run, leaving what the earlier steps did. Answers
 * whether every step ran.
 */
export async function applyWindowSizeMode(
  mode: WindowSizeMode,
  saveFirst: boolean,
  isCancelled: () => boolean,
  api: WindowSizeApi,
): Promise<boolean> {
  const steps: Array<() => Promise<boolean | void>> =
    mode === 'compact'
      ? [
          async () => {
            if (saveFirst) await api.saveState();
          },
          async () => {
            await api.setPersistence(false);
          },
          async () => {
            await api.setMinSize(COMPACT_MIN_SIZE);
          },
          async () => {
            const size = await api.innerSize();
            if (size.width > COMPACT_MAX_SIZE.width || size.height > COMPACT_MAX_SIZE.height) {
              await api.setSize(COMPACT_MAX_SIZE);
            }
          },
        ]
      : [
          // Persistence stays off until the workspace geometry is in place: the minimum size
          // grows a compact window, and saving that on the resize would overwrite the very
          // geometry about to be restored.
          async () => {
            await api.setMinSize(WORKSPACE_MIN_SIZE);
          },
          async () => {
            if (!(await api.restoreState())) await api.setSize(WORKSPACE_DEFAULT_SIZE);
          },
          async () => {
            await api.setPersistence(true);
          },
        ];
  try {
    for (const step of steps) {
      await step();
      if (isCancelled()) return false;
    }
    return true;
  } catch (error) {
    console.warn(WINDOW_SIZE_MODE_FAILED, error);
    return false;
  }
}

/**
 * Follows the session's choices: only a move from workspace to compact saves
 * the geometry first (never the first choice), and each choice cancels the
 * one before it between steps. The save is skipped while the window still
 * shows a compact size, because a workspace run was cut short before it put
 * the workspace geometry back; saving then would lose that geometry.
 */
export function createWindowSizeModeSwitcher(
  api: WindowSizeApi = desktopWindowSizeApi,
  isDesktop: () => boolean = isDesktopRuntime,
) {
  let previous: WindowSizeMode | null = null;
  let generation = 0;
  // The window opens with the geometry the program gave it, a workspace one.
  let showsWorkspaceGeometry = true;
  return {
    async choose(mode: WindowSizeMode): Promise<void> {
      const saveFirst = previous === 'workspace' && mode === 'compact' && showsWorkspaceGeometry;
      previous = mode;
      generation += 1;
      const mine = generation;
      if (!isDesktop()) return;
      if (mode === 'compact') showsWorkspaceGeometry = false;
      const completed = await applyWindowSizeMode(mode, saveFirst, () => mine !== generation, api);
      if (mode === 'workspace' && completed) showsWorkspaceGeometry = true;
    },
  };
}
