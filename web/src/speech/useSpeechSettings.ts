// The Dictation tab's state, kept by the settings dialog for one opening: the
// load when the tab is first shown on the desktop, and download progress while
// it shows.
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import type { Notice } from '../components/Dialogs';
import { isDesktopRuntime, readStorage } from '../platform';
import {
  failureText,
  onDownloadProgress,
  SPEECH_INPUT_DEVICE_STORAGE_KEY,
  SPEECH_MODEL_STORAGE_KEY,
  speechCalls,
  type DownloadProgress,
  type InputDeviceInfo,
  type SpeechModelId,
  type SpeechModelInfo,
} from './speechCalls';

export const LOAD_MODELS_FAILED = 'Failed to load speech models.';

/** The card an event speaks of, moved on by it; 1 or more means the files are all there. */
export function applyDownloadProgress(models: SpeechModelInfo[], event: DownloadProgress): SpeechModelInfo[] {
  return models.map((model) =>
    model.id === event.modelId
      ? {
          ...model,
          state: (event.overallProgress ?? 0) >= 1 ? 'ready' : 'downloading',
          progress: event.overallProgress,
        }
      : model,
  );
}

/** Where one load puts its answers. */
export interface SpeechLoadTarget {
  setSpeechModels: (models: SpeechModelInfo[]) => void;
  setSpeechInputDevices: (devices: InputDeviceInfo[]) => void;
  setSelectedModelId: (id: SpeechModelId) => void;
  setSelectedInputDeviceId: (id: string) => void;
  setLoading: (loading: boolean) => void;
  setSpeechError: (text: string) => void;
}

/**
 * The tab's load: the stored choices read, models and devices asked for at once; a stored
 * model is restored only when listed and ready, a stored device only when listed. Restore
 * failures and a failed device listing stay silent; nothing is applied once `isOpen` is false.
 */
export function loadSpeechSettings(target: SpeechLoadTarget, isOpen: () => boolean): void {
  const { setSpeechModels, setSpeechInputDevices, setSelectedModelId, setSelectedInputDeviceId } = target;
  target.setLoading(true);
  target.setSpeechError('');
  const storedModel = readStorage(SPEECH_MODEL_STORAGE_KEY);
  const storedDevice = readStorage(SPEECH_INPUT_DEVICE_STORAGE_KEY);
  speechCalls
    .listModels()
    .then(
      (models) => {
        if (!isOpen()) return;
        setSpeechModels(models);
        const stored = models.find((model) => model.id === storedModel && model.state === 'ready');
        if (stored) {
          setSelectedModelId(stored.id);
          speechCalls.setSelectedModel(stored.id).catch(() => undefined);
        }
      },
      (failure: unknown) => {
        if (isOpen()) target.setSpeechError(failureText(failure, LOAD_MODELS_FAILED));
      },
    )
    .finally(() => {
      if (isOpen()) target.setLoading(false);
    });
  speechCalls.listInputDevices().then(
    (devices) => {
      if (!isOpen()) return;
      setSpeechInputDevices(devices);
      const stored = devices.find((device) => device.id === storedDevice);
      if (stored) {
        setSelectedInputDeviceId(stored.id);
        speechCalls.setInputDevice(stored.id).catch(() => undefined);
      }
    },
    () => undefined,
  );
}

export interface DictationPanelState {
  notice: Notice | null;
  loading: boolean;
  runtimeAvailable: boolean;
  speechModels: SpeechModelInfo[];
  speechInputDevices: InputDeviceInfo[];
  selectedModelId: SpeechModelId | null;
  selectedInputDeviceId: string | null;
  setSpeechModels: Dispatch<SetStateAction<SpeechModelInfo[]>>;
  setSelectedModelId: Dispatch<SetStateAction<SpeechModelId | null>>;
  setSelectedInputDeviceId: Dispatch<SetStateAction<string | null>>;
  setSpeechNotice: (notice: Notice | null) => void;
}

/** `active`: the tab "speech" is the one shown. Mount it with the dialog, so it lives for one opening. */
export function useSpeechSettings(active: boolean): DictationPanelState {
  const [runtimeAvailable] = useState(isDesktopRuntime);
  const [speechModels, setSpeechModels] = useState<SpeechModelInfo[]>([]);
  const [speechInputDevices, setSpeechInputDevices] = useState<InputDeviceInfo[]>([]);
  const [loading, setLoading] = useState(false);
  const [selectedModelId, setSelectedModelId] = useState<SpeechModelId | null>(null);
  const [selectedInputDeviceId, setSelectedInputDeviceId] = useState<string | null>(null);
  const [speechError, setSpeechError] = useState('');
  const [speechSuccess, setSpeechSuccess] = useState('');
  const loadStarted = useRef(false);
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  // One load per opening, whether it succeeds or not; answers after the dialog
  // closed are dropped, a change of tab drops nothing.
  useEffect(() => {
    if (!active || !runtimeAvailable || loadStarted.current) return;
    loadStarted.current = true;
    loadSpeechSettings(
      {
        setSpeechModels,
        setSpeechInputDevices,
        setSelectedModelId,
        setSelectedInputDeviceId,
        setLoading,
        setSpeechError,
      },
      () => open.current,
    );
  }, [active, runtimeAvailable]);

  // Progress only while the tab shows; leaving it ends the subscription at
  // once, also when the subscription is made only afterwards.
  useEffect(() => {
    if (!active || !runtimeAvailable) return;
    let ended = false;
    let unlisten: (() => void) | null = null;
    void onDownloadProgress((event) => {
      if (!ended) setSpeechModels((models) => applyDownloadProgress(models, event));
    }).then((stop) => {
      if (ended) stop();
      else unlisten = stop;
    });
    return () => {
      ended = true;
      unlisten?.();
    };
  }, [active, runtimeAvailable]);

  const setSpeechNotice = useCallback((notice: Notice | null) => {
    setSpeechError(notice?.kind === 'error' ? notice.message : '');
    setSpeechSuccess(notice?.kind === 'success' ? notice.message : '');
  }, []);

  const notice: Notice | null =
    speechError !== ''
      ? { kind: 'error', message: speechError }
      : speechSuccess !== ''
        ? { kind: 'success', message: speechSuccess }
        : null;

  return {
    notice,
    loading,
    runtimeAvailable,
    speechModels,
    speechInputDevices,
    selectedModelId,
    selectedInputDeviceId,
    setSpeechModels,
    setSelectedModelId,
    setSelectedInputDeviceId,
    setSpeechNotice,
  };
}
