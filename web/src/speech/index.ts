// The dictation feature: the speech calls, events, stored choices and the
// Dictation settings tab. Its commands are desktop-only, so it has no browser rows.
export {
  announceSpeechModelChanged,
  failureText,
  onDownloadProgress,
  onRecordingState,
  onSpeechText,
  SPEECH_INPUT_DEVICE_STORAGE_KEY,
  SPEECH_MODEL_CHANGED_EVENT,
  SPEECH_MODEL_IDS,
  SPEECH_MODEL_STORAGE_KEY,
  speechCalls,
  type DownloadProgress,
  type InputDeviceInfo,
  type SpeechModelId,
  type SpeechModelInfo,
  type SpeechModelState,
  type StopRecordingResult,
} from './speechCalls';
export {
  DictationSettingsPanel,
  DESKTOP_ONLY_TEXT,
  deviceOptions,
  modelSizeText,
} from './DictationSettingsPanel';
export {
  applyDownloadProgress,
  loadSpeechSettings,
  useSpeechSettings,
  type DictationPanelState,
  type SpeechLoadTarget,
} from './useSpeechSettings';
export { appendDictatedText } from './appendDictatedText';
export { DictationButton, DictationNotice, type DictationButtonProps } from './DictationButton';
export {
  DICTATION_TEXTS,
  microphoneNotice,
  useDictation,
  type DictationInputs,
  type RecordingStatus,
} from './useDictation';
