// The composer's dictation: availability, recording status, transcripts and notices.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isDesktopRuntime, readStorage } from '../platform';
import { appendDictatedText } from './appendDictatedText';
import {
  failureText,
  onRecordingState,
  onSpeechText,
  SPEECH_MODEL_CHANGED_EVENT,
  SPEECH_MODEL_STORAGE_KEY,
  speechCalls,
  type SpeechModelId,
  type SpeechModelInfo,
} from './speechCalls';

export type RecordingStatus = 'idle' | 'recording' | 'transcribing';

export const DICTATION_TEXTS = {
  setUp: 'Set up dictation',
  setUpTooltip: 'Set up dictation — download a model',
  start: 'Start dictation',
  stop: 'Stop recording',
  transcribing: 'Transcribing…',
  selectModel: 'Select a dictation model in Settings before recording.',
  stopFailed: 'Failed to stop recording.',
  micWindows:
    "Couldn't access the microphone. Enable it in Settings > Privacy & security > Microphone — and turn on “Let desktop apps access your microphone” — then try again.",
  micOther:
    "Couldn't access the microphone. If prompted, allow access — or enable it in System Settings > Privacy & Security > Microphone, then try again.",
} as const;

export const NOTICE_MS = 5000;

export function microphoneNotice(userAgent: string): string {
  return userAgent.includes('Windows') ? DICTATION_TEXTS.micWindows : DICTATION_TEXTS.micOther;
}

function usableStoredModel(models: readonly SpeechModelInfo[]): SpeechModelId | null {
  const stored = readStorage(SPEECH_MODEL_STORAGE_KEY);
  if (!stored) return null;
  const model = models.find((m) => m.id === stored && m.state === 'ready');
  return model ? model.id : null;
}

const asStatus = (value: unknown): RecordingStatus =>
  value === 'recording' || value === 'transcribing' ? value : 'idle';

export interface DictationInputs {
  chatKey: string;
  draft: string;
  onDraftChange: (chatKey: string, text: string) => void;
  /** The stored draft of any chat, so a transcript joins the chat it was spoken in. */
  readDraft?: (chatKey: string) => string | undefined;
}

export function useDictation({ chatKey, draft, onDraftChange, readDraft }: DictationInputs) {
  const desktop = isDesktopRuntime();
  const [status, setStatus] = useState<RecordingStatus>('idle');
  const [available, setAvailable] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const recordingChatKey = useRef<string | null>(null);
  const latestDraft = useRef(draft);
  latestDraft.current = draft;
  const shownKey = useRef(chatKey);
  shownKey.current = chatKey;
  const mounted = useRef(true);
  const callbacks = useRef({ onDraftChange, readDraft });
  callbacks.current = { onDraftChange, readDraft };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (noticeTimer.current !== null) clearTimeout(noticeTimer.current);
    };
  }, []);

  // A switch of chats leaves the timer running: the notice still goes after its time.
  const showNotice = useCallback((text: string) => {
    if (!mounted.current) return;
    if (noticeTimer.current !== null) clearTimeout(noticeTimer.current);
    setNotice(text);
    noticeTimer.current = setTimeout(() => {
      noticeTimer.current = null;
      if (mounted.current) setNotice(null);
    }, NOTICE_MS);
  }, []);

  const refreshDictationAvailability = useCallback(async () => {
    let models: SpeechModelInfo[];
    try {
      models = await speechCalls.listModels();
    } catch {
      if (mounted.current) setAvailable(false);
      return;
    }
    if (!mounted.current) return;
    const usable = usableStoredModel(models);
    if (usable !== null) {
      try {
        await speechCalls.setSelectedModel(usable);
      } catch {
        // The recording itself reports a selection that did not take.
      }
      if (!mounted.current) return;
      speechCalls.preload().catch(() => undefined);
    }
    setAvailable(usable !== null);
  }, []);

  useEffect(() => {
    if (!desktop) return;
    const refresh = () => void refreshDictationAvailability();
    refresh();
    window.addEventListener('focus', refresh);
    window.addEventListener(SPEECH_MODEL_CHANGED_EVENT, refresh);
    return () => {
      window.removeEventListener('focus', refresh);
      window.removeEventListener(SPEECH_MODEL_CHANGED_EVENT, refresh);
    };
  }, [desktop, refreshDictationAvailability]);

  useEffect(() => {
    if (!desktop) return;
    let ended = false;
    const unlisteners: Array<() => void> = [];
    const keep = (pending: Promise<() => void>) =>
      pending.then(
        (unlisten) => (ended ? unlisten() : unlisteners.push(unlisten)),
        () => undefined,
      );
    void keep(
      onRecordingState((value) => {
        if (!ended) setStatus(asStatus(value));
      }),
    );
    void keep(
      onSpeechText((text) => {
        if (ended || typeof text !== 'string') return;
        const target = recordingChatKey.current ?? shownKey.current;
        const base =
          target === shownKey.current ? latestDraft.current : (callbacks.current.readDraft?.(target) ?? '');
        callbacks.current.onDraftChange(target, appendDictatedText(base, text));
      }),
    );
    return () => {
      ended = true;
      unlisteners.forEach((unlisten) => unlisten());
    };
  }, [desktop, chatKey]);

  const toggleDictation = useCallback(async () => {
    if (status === 'transcribing') return;
    if (status === 'recording') {
      try {
        await speechCalls.stopRecording();
      } catch (failure) {
        showNotice(failureText(failure, DICTATION_TEXTS.stopFailed));
        speechCalls.cancel().catch(() => undefined);
        if (mounted.current) setStatus('idle');
        recordingChatKey.current = null;
      }
      return;
    }
    // A failed listing counts as no model.
    const models = await speechCalls.listModels().catch((): SpeechModelInfo[] => []);
    if (!mounted.current) return;
    if (usableStoredModel(models) === null) {
      showNotice(DICTATION_TEXTS.selectModel);
      return;
    }
    recordingChatKey.current = shownKey.current;
    try {
      await speechCalls.startRecording();
    } catch {
      showNotice(microphoneNotice(navigator.userAgent));
      speechCalls.cancel().catch(() => undefined);
      if (mounted.current) setStatus('idle');
      recordingChatKey.current = null;
    }
  }, [status, showNotice]);

  return { desktop, status, available, notice, toggleDictation };
}
