// The "Dictation" tab: the model cards and the choice of microphone.
import type { ChangeEvent } from 'react';
import { Check, Download, RefreshCw, Trash2 } from 'lucide-react';
import { NoticeSlot } from '../components/Dialogs';
import { removeStorage, writeStorage } from '../platform';
import {
  announceSpeechModelChanged,
  failureText,
  SPEECH_INPUT_DEVICE_STORAGE_KEY,
  SPEECH_MODEL_STORAGE_KEY,
  speechCalls,
  type InputDeviceInfo,
  type SpeechModelInfo,
} from './speechCalls';
import type { DictationPanelState } from './useSpeechSettings';
import './dictation.css';

const ICON = 13;
const BYTES_PER_MB = 1_048_576;

export const DESKTOP_ONLY_TEXT =
  'Dictation runs natively and is only available in the desktop app (the desktop runtime was not detected in this window).';

export const modelSizeText = (totalBytes: number): string => `${Math.round(totalBytes / BYTES_PER_MB)} MB`;

/** "System Default" first (naming the default device), then every other device in list order. */
export function deviceOptions(devices: readonly InputDeviceInfo[]): Array<{ value: string; label: string }> {
  const fallback = devices.find((device) => device.isDefault);
  return [
    { value: '', label: fallback ? `System Default (${fallback.label})` : 'System Default' },
    ...devices
      .filter((device) => !device.isDefault)
      .map((device) => ({ value: device.id, label: device.label })),
  ];
}

const percent = (progress: number | null | undefined) => Math.round((progress ?? 0) * 100);

function ModelCard({
  model,
  selected,
  onDownload,
  onSelect,
  onDelete,
}: {
  model: SpeechModelInfo;
  selected: boolean;
  onDownload: () => void;
  onSelect: () => void;
  onDelete: () => void;
}) {
  const value = percent(model.progress);
  return (
    <li className="speech-model-card settings-card">
      <div className="speech-model-card-top">
        <div className="speech-model-info">
          <strong>{model.label}</strong>
          <small>{model.sublabel}</small>
          <span className="speech-model-size">{modelSizeText(model.totalBytes)}</span>
        </div>
        <div className="speech-model-actions">
          {model.state === 'not-downloaded' && (
            <button
              type="button"
              className="setting-btn setting-btn-secondary setting-btn-sm"
              aria-label={`Download ${model.label}`}
              onClick={onDownload}
            >
              <Download size={ICON} aria-hidden="true" />
              Download
            </button>
          )}
          {model.state === 'corrupt' && (
            <button
              type="button"
              className="setting-btn setting-btn-secondary setting-btn-sm"
              aria-label={`Re-download ${model.label}`}
              onClick={onDownload}
            >
              <RefreshCw size={ICON} aria-hidden="true" />
              Re-download
            </button>
          )}
          {model.state === 'ready' && (
            <div className="speech-model-ready-actions">
              <button
                type="button"
                className={`setting-btn setting-btn-sm ${selected ? 'setting-btn-primary' : 'setting-btn-ghost'} speech-model-select-btn`}
                aria-label={selected ? `${model.label} selected` : `Select ${model.label}`}
                aria-pressed={selected}
                onClick={onSelect}
              >
                <Check size={ICON} aria-hidden="true" />
                {selected ? 'Selected' : 'Select'}
              </button>
              <button
                type="button"
                className="setting-btn setting-btn-outline setting-btn-sm setting-btn-square speech-model-delete-btn"
                aria-label={`Delete ${model.label}`}
                title={`Delete ${model.label}`}
                onClick={onDelete}
              >
                <Trash2 size={ICON} aria-hidden="true" />
              </button>
            </div>
          )}
        </div>
      </div>
      {model.state === 'downloading' && (
        <div className="speech-model-progress">
          <div
            className="speech-model-progress-bar"
            role="progressbar"
            aria-label={`${model.label} download`}
            aria-valuenow={value}
            aria-valuemin={0}
            aria-valuemax={100}
          >
            <div
              className="speech-model-progress-fill"
              style={{ width: `${(model.progress ?? 0) * 100}%` }}
            />
          </div>
          <span className="speech-model-progress-label">{value}%</span>
        </div>
      )}
    </li>
  );
}

export function DictationSettingsPanel(props: DictationPanelState) {
  const { speechModels, speechInputDevices, selectedModelId, selectedInputDeviceId, runtimeAvailable } =
    props;
  const { setSpeechModels, setSelectedModelId, setSelectedInputDeviceId, setSpeechNotice } = props;

  const updateCard = (id: SpeechModelInfo['id'], change: Partial<SpeechModelInfo>) =>
    setSpeechModels((models) => models.map((model) => (model.id === id ? { ...model, ...change } : model)));

  const download = async (model: SpeechModelInfo) => {
    // Judged at the press: the first model downloaded becomes the selected one.
    const noneSelected = selectedModelId === null;
    updateCard(model.id, { state: 'downloading', progress: 0 });
    setSpeechNotice(null);
    try {
      await speechCalls.downloadModel(model.id);
    } catch (failure) {
      updateCard(model.id, { state: 'not-downloaded' });
      setSpeechNotice({ kind: 'error', message: failureText(failure, 'Download failed.') });
      return;
    }
    updateCard(model.id, { state: 'ready', progress: 1 });
    if (noneSelected) {
      await speechCalls.setSelectedModel(model.id).catch(() => undefined);
      writeStorage(SPEECH_MODEL_STORAGE_KEY, model.id);
      setSelectedModelId(model.id);
    }
    announceSpeechModelChanged();
  };

  const select = async (model: SpeechModelInfo) => {
    setSpeechNotice(null);
    try {
      await speechCalls.setSelectedModel(model.id);
    } catch (failure) {
      setSpeechNotice({ kind: 'error', message: failureText(failure, 'Failed to select model.') });
      return;
    }
    writeStorage(SPEECH_MODEL_STORAGE_KEY, model.id);
    setSelectedModelId(model.id);
    announceSpeechModelChanged();
  };

  const remove = async (model: SpeechModelInfo) => {
    setSpeechNotice(null);
    try {
      await speechCalls.deleteModel(model.id);
    } catch (failure) {
      setSpeechNotice({ kind: 'error', message: failureText(failure, 'Delete failed.') });
      return;
    }
    updateCard(model.id, { state: 'not-downloaded', progress: undefined });
    if (model.id === selectedModelId) {
      setSelectedModelId(null);
      removeStorage(SPEECH_MODEL_STORAGE_KEY);
    }
    announceSpeechModelChanged();
    setSpeechNotice({ kind: 'success', message: `${model.label} deleted.` });
  };

  const chooseDevice = async (event: ChangeEvent<HTMLSelectElement>) => {
    const deviceId = event.target.value === '' ? null : event.target.value;
    setSpeechNotice(null);
    try {
      await speechCalls.setInputDevice(deviceId);
    } catch (failure) {
      setSpeechNotice({ kind: 'error', message: failureText(failure, 'Failed to set input device.') });
      return;
    }
    if (deviceId === null) removeStorage(SPEECH_INPUT_DEVICE_STORAGE_KEY);
    else writeStorage(SPEECH_INPUT_DEVICE_STORAGE_KEY, deviceId);
    setSelectedInputDeviceId(deviceId);
  };

  let emptyText: string | null = null;
  if (speechModels.length === 0) {
    if (!runtimeAvailable) emptyText = DESKTOP_ONLY_TEXT;
    else emptyText = props.loading ? 'Loading models…' : 'No transcription models are available.';
  }

  return (
    <section className="settings-panel" role="tabpanel" aria-label="Dictation">
      <header className="chat-settings-header">
        <h3>Transcription Model</h3>
        <p>Download a model to enable speech-to-text dictation. Models run locally on your device.</p>
      </header>
      {emptyText !== null && <p className="speech-model-empty">{emptyText}</p>}
      <ul className="speech-model-list">
        {speechModels.map((model) => (
          <ModelCard
            key={model.id}
            model={model}
            selected={model.id === selectedModelId}
            onDownload={() => void download(model)}
            onSelect={() => void select(model)}
            onDelete={() => void remove(model)}
          />
        ))}
      </ul>
      <header className="chat-settings-header speech-devices-header">
        <h3>Microphone</h3>
        <p>Choose which microphone to use for dictation.</p>
      </header>
      <form className="settings-form speech-device-form" onSubmit={(event) => event.preventDefault()}>
        <label htmlFor="speech-input-device">Input Device</label>
        <select
          id="speech-input-device"
          value={selectedInputDeviceId ?? ''}
          onChange={(e) => void chooseDevice(e)}
        >
          {deviceOptions(speechInputDevices).map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      </form>
      <NoticeSlot notice={props.notice} />
    </section>
  );
}
