// The speech commands and events as the page calls them. In a plain browser
// every call answers its fixed value at once: the browser fallback would refuse
// these desktop-only commands.
import { invokeCommand, isDesktopRuntime, listenNative } from '../platform';

export const SPEECH_MODEL_STORAGE_KEY = 'murtavine.speech.model.v1';
export const SPEECH_INPUT_DEVICE_STORAGE_KEY = 'murtavine.speech.inputDevice.v1';
/** Dispatched on the window after a completed download, a selection and a deletion. */
export const SPEECH_MODEL_CHANGED_EVENT = 'murtavine:speech-model-changed';

export const SPEECH_MODEL_IDS = ['parakeet-tdt-0.6b-v2', 'parakeet-tdt-0.6b-v3'] as const;
export type SpeechModelId = (typeof SPEECH_MODEL_IDS)[number];

const catalogued = (modelId: string): boolean => (SPEECH_MODEL_IDS as readonly string[]).includes(modelId);
export type SpeechModelState = 'not-downloaded' | 'downloading' | 'ready' | 'corrupt';

/** A listed model; the page may overwrite its state and progress while it downloads. */
export interface SpeechModelInfo {
  id: SpeechModelId;
  label: string;
  sublabel: string;
  state: SpeechModelState;
  progress?: number | null;
  totalBytes: number;
}

export interface InputDeviceInfo {
  id: string;
  label: string;
  isDefault: boolean;
}

export interface DownloadProgress {
  modelId: SpeechModelId;
  file: string;
  receivedBytes: number;
  totalBytes: number;
  overallProgress: number | null;
}

export interface StopRecordingResult {
  text: string;
}

function desktopOr<T>(command: string, args: Record<string, unknown>, browserValue: T): Promise<T> {
  if (!isDesktopRuntime()) return Promise.resolve(browserValue);
  // Only the catalogued models are ever named to the program.
  if (typeof args.modelId === 'string' && !catalogued(args.modelId)) {
    return Promise.reject(new Error('Unknown speech model.'));
  }
  return invokeCommand<T>(command, args);
}

export const speechCalls = {
  listInputDevices: () => desktopOr<InputDeviceInfo[]>('speech_list_input_devices', {}, []),
  listModels: () => desktopOr<SpeechModelInfo[]>('speech_list_models', {}, []),
  downloadModel: (modelId: SpeechModelId) => desktopOr<void>('speech_download_model', { modelId }, undefined),
  deleteModel: (modelId: SpeechModelId) => desktopOr<void>('speech_delete_model', { modelId }, undefined),
  setSelectedModel: (modelId: SpeechModelId) =>
    desktopOr<void>('speech_set_selected_model', { modelId }, undefined),
  preload: () => desktopOr<void>('speech_preload', {}, undefined),
  setInputDevice: (deviceId: string | null) =>
    desktopOr<void>('speech_set_input_device', { deviceId }, undefined),
  startRecording: () => desktopOr<void>('speech_start_recording', {}, undefined),
  stopRecording: () => desktopOr<StopRecordingResult>('speech_stop_recording', {}, { text: '' }),
  cancel: () => desktopOr<void>('speech_cancel', {}, undefined),
};

type Unlisten = () => void;
const NOTHING: Unlisten = () => undefined;

function subscribe<P, V>(
  event: string,
  pick: (payload: P) => V,
  handler: (value: V) => void,
): Promise<Unlisten> {
  if (!isDesktopRuntime()) return Promise.resolve(NOTHING);
  return listenNative<P>(event, (record) => handler(pick(record.payload)));
}

export const onDownloadProgress = (handler: (progress: DownloadProgress) => void) =>
  subscribe<DownloadProgress, DownloadProgress>('speech://download-progress', (p) => p, handler);

export const onRecordingState = (handler: (status: string) => void) =>
  subscribe<{ status: string }, string>('speech://recording-state', (p) => p?.status, handler);

export const onSpeechText = (handler: (text: string) => void) =>
  subscribe<{ text: string }, string>('speech://text', (p) => p?.text, handler);

export function announceSpeechModelChanged(): void {
  window.dispatchEvent(new Event(SPEECH_MODEL_CHANGED_EVENT));
}

/** A failure's own message only for an error object of the page; native failures are plain records. */
export const failureText = (failure: unknown, fixed: string): string =>
  failure instanceof Error && failure.message !== '' ? failure.message : fixed;
