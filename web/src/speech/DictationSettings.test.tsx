import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SettingsDialog, type SettingsContext } from '../settings';
import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { stubFetch } from '../test/fakeFetch';
import { DictationSettingsPanel, deviceOptions, modelSizeText } from './DictationSettingsPanel';
import {
  failureText,
  onDownloadProgress,
  onRecordingState,
  onSpeechText,
  SPEECH_INPUT_DEVICE_STORAGE_KEY,
  SPEECH_MODEL_CHANGED_EVENT,
  SPEECH_MODEL_STORAGE_KEY,
  speechCalls,
  type InputDeviceInfo,
  type SpeechModelInfo,
} from './speechCalls';
import { applyDownloadProgress, useSpeechSettings } from './useSpeechSettings';

const V2 = 'parakeet-tdt-0.6b-v2';
const V3 = 'parakeet-tdt-0.6b-v3';
const card = (
  id: typeof V2 | typeof V3,
  state: SpeechModelInfo['state'] = 'not-downloaded',
): SpeechModelInfo => ({
  id,
  label: id === V2 ? 'Parakeet TDT v2' : 'Parakeet TDT v3',
  sublabel: id === V2 ? 'English' : 'Multilingual',
  state,
  progress: null,
  totalBytes: 660_000_000,
});
const MICS: InputDeviceInfo[] = [
  { id: 'mic-a', label: 'Mic A', isDefault: false },
  { id: 'mic-b', label: 'Mic B', isDefault: true },
];
const NATIVE = (message: string) => new CommandFailure({ code: 'modelError', message, status: null });

let bridge: FakeBridge | null = null;
afterEach(() => {
  bridge?.uninstall();
  bridge = null;
});

const callsOf = (command: string) => (bridge?.calls ?? []).filter((c) => c.command === command);

function desktop(handlers: Parameters<typeof installFakeBridge>[0] = {}) {
  bridge = installFakeBridge({
    speech_list_models: () => [card(V2), card(V3)],
    speech_list_input_devices: () => MICS,
    speech_set_selected_model: () => null,
    speech_set_input_device: () => null,
    speech_download_model: () => null,
    speech_delete_model: () => null,
    ...handlers,
  });
  return bridge;
}

/** The dialog's part: the state lives while mounted, the panel shows while the tab is active. */
function Harness({ active }: { active: boolean }) {
  const speech = useSpeechSettings(active);
  return active ? <DictationSettingsPanel {...speech} /> : <p>another tab</p>;
}

const cardOf = (label: string) => screen.getByText(label).closest('li') as HTMLElement;

describe('dictation rules', () => {
  it.each([
    [660_000_000, '629 MB'],
    [0, '0 MB'],
    [1_572_864, '2 MB'],
    [1_048_575, '1 MB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(modelSizeText(bytes)).toBe(text);
  });

  it.each([
    [[], ['System Default']],
    [MICS, ['System Default (Mic B)', 'Mic A']],
    [[{ id: 'x', label: 'X', isDefault: false }], ['System Default', 'X']],
  ])('device options of %j', (devices, labels) => {
    expect(deviceOptions(devices).map((o) => o.label)).toEqual(labels);
    expect(deviceOptions(devices)[0]?.value).toBe('');
  });

  it.each([
    [0.5, 'downloading'],
    [1, 'ready'],
    [1.02, 'ready'],
    [null, 'downloading'],
  ])('progress %s makes the card %s and leaves the other alone', (overall, state) => {
    const next = applyDownloadProgress([card(V2), card(V3, 'ready')], {
      modelId: V2,
      file: 'encoder-model.onnx',
      receivedBytes: 1,
      totalBytes: 2,
      overallProgress: overall,
    });
    expect(next[0]).toMatchObject({ state, progress: overall });
    expect(next[1]).toEqual(card(V3, 'ready'));
  });

  it.each([
    [new Error('disk full'), 'disk full'],
    [{ code: 'downloadError', message: 'HTTP 404', status: null }, 'Download failed.'],
    ['plain refusal', 'Download failed.'],
  ])('failure %j shows %j', (failure, text) => {
    expect(failureText(failure, 'Download failed.')).toBe(text);
  });

  it('answers in a browser at once with the fixed values and sends nothing', async () => {
    const { fetchMock } = stubFetch();
    expect(await speechCalls.listModels()).toEqual([]);
    expect(await speechCalls.listInputDevices()).toEqual([]);
    expect(await speechCalls.stopRecording()).toEqual({ text: '' });
    for (const call of [
      speechCalls.downloadModel(V2),
      speechCalls.deleteModel(V2),
      speechCalls.setSelectedModel(V2),
      speechCalls.preload(),
      speechCalls.setInputDevice(null),
      speechCalls.startRecording(),
      speechCalls.cancel(),
    ]) {
      expect(await call).toBeUndefined();
    }
    for (const subscribe of [onDownloadProgress, onRecordingState, onSpeechText]) {
      const stop = await subscribe(() => undefined);
      expect(stop()).toBeUndefined();
    }
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('passes the event payload parts to the handlers and never names an uncatalogued model', async () => {
    desktop();
    const states: string[] = [];
    const texts: string[] = [];
    await onRecordingState((s) => states.push(s));
    await onSpeechText((t) => texts.push(t));
    bridge?.emit('speech://recording-state', { status: 'recording' });
    bridge?.emit('speech://text', { text: 'hello there' });
    expect(states).toEqual(['recording']);
    expect(texts).toEqual(['hello there']);
    await expect(speechCalls.downloadModel('../../etc' as typeof V2)).rejects.toThrow(
      'Unknown speech model.',
    );
    expect(callsOf('speech_download_model')).toEqual([]);
  });
});

describe('Dictation tab', () => {
  it('in a browser shows the desktop-only sentence, no cards and System Default alone', async () => {
    render(<Harness active />);
    expect(
      screen.getByText(/^Dictation runs natively and is only available in the desktop app \(/),
    ).toHaveClass('speech-model-empty');
    expect(screen.queryAllByRole('listitem')).toEqual([]);
    expect(
      within(screen.getByLabelText('Input Device'))
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['System Default']);
  });

  it('loads models and devices at once, restoring only a ready stored model and a listed device', async () => {
    const models = deferred<SpeechModelInfo[]>();
    const devices = deferred<InputDeviceInfo[]>();
    desktop({ speech_list_models: () => models.promise, speech_list_input_devices: () => devices.promise });
    localStorage.setItem(SPEECH_MODEL_STORAGE_KEY, V3);
    localStorage.setItem(SPEECH_INPUT_DEVICE_STORAGE_KEY, 'mic-a');
    render(<Harness active />);
    await waitFor(() =>
      expect(bridge?.calls.map((c) => c.command)).toEqual([
        'speech_list_models',
        'speech_list_input_devices',
      ]),
    );
    expect(screen.getByText('Loading models…')).toBeInTheDocument();
    await act(async () => {
      models.resolve([card(V2, 'ready'), card(V3, 'not-downloaded')]);
      devices.resolve(MICS);
    });
    // The stored v3 is not ready: kept in storage, not selected, not sent.
    expect(screen.getByRole('button', { name: 'Select Parakeet TDT v2' })).toHaveAttribute(
      'aria-pressed',
      'false',
    );
    expect(localStorage.getItem(SPEECH_MODEL_STORAGE_KEY)).toBe(V3);
    expect(callsOf('speech_set_selected_model')).toEqual([]);
    expect(screen.getByLabelText('Input Device')).toHaveValue('mic-a');
    expect(callsOf('speech_set_input_device')[0]?.args).toEqual({ deviceId: 'mic-a' });
    expect(cardOf('Parakeet TDT v3')).toHaveTextContent('629 MB');
  });

  it('selects a ready stored model; restore failures and a failed device listing stay silent', async () => {
    desktop({
      speech_list_models: () => [card(V2, 'ready')],
      speech_set_selected_model: () => {
        throw NATIVE('no such model');
      },
      speech_list_input_devices: () => {
        throw new CommandFailure({ code: 'audioError', message: 'no server', status: null });
      },
    });
    localStorage.setItem(SPEECH_MODEL_STORAGE_KEY, V2);
    localStorage.setItem(SPEECH_INPUT_DEVICE_STORAGE_KEY, 'gone');
    render(<Harness active />);
    expect(await screen.findByRole('button', { name: 'Parakeet TDT v2 selected' })).toHaveAttribute(
      'aria-pressed',
      'true',
    );
    expect(callsOf('speech_set_selected_model')[0]?.args).toEqual({ modelId: V2 });
    expect(screen.queryByText('no such model')).toBeNull();
    expect(document.querySelector('.settings-notice-slot')).toBeEmptyDOMElement();
    expect(callsOf('speech_set_input_device')).toEqual([]);
  });

  it.each([
    [NATIVE('listing refused'), 'Failed to load speech models.'],
    [new Error('bridge went away'), 'bridge went away'],
  ])('a failed listing (%j) shows %j and is not tried again in that opening', async (failure, text) => {
    desktop({
      speech_list_models: () => {
        throw failure;
      },
    });
    const { rerender } = render(<Harness active />);
    expect(await screen.findByText(text)).toBeInTheDocument();
    rerender(<Harness active={false} />);
    rerender(<Harness active />);
    await act(async () => undefined);
    expect(callsOf('speech_list_models')).toHaveLength(1);
  });

  it('applies late answers after a tab change, drops them after closing', async () => {
    const models = deferred<SpeechModelInfo[]>();
    desktop({ speech_list_models: () => models.promise });
    localStorage.setItem(SPEECH_MODEL_STORAGE_KEY, V2);
    const { rerender, unmount } = render(<Harness active />);
    await waitFor(() => expect(callsOf('speech_list_models')).toHaveLength(1));
    rerender(<Harness active={false} />);
    await act(async () => models.resolve([card(V2, 'ready')]));
    rerender(<Harness active />);
    expect(screen.getByRole('button', { name: 'Parakeet TDT v2 selected' })).toBeInTheDocument();

    // A new opening whose answer comes after the close: no selection is sent.
    unmount();
    bridge?.uninstall();
    const late = deferred<SpeechModelInfo[]>();
    desktop({ speech_list_models: () => late.promise });
    const second = render(<Harness active />);
    await waitFor(() => expect(callsOf('speech_list_models')).toHaveLength(1));
    second.unmount();
    await act(async () => late.resolve([card(V2, 'ready')]));
    expect(callsOf('speech_set_selected_model')).toEqual([]);
  });

  it('follows progress only while the tab shows, ending even a subscription made after leaving', async () => {
    desktop();
    const { rerender } = render(<Harness active />);
    await screen.findByText('Parakeet TDT v2');
    await waitFor(() => expect(bridge?.listeners('speech://download-progress')).toBe(1));
    act(() => bridge?.emit('speech://download-progress', { modelId: V2, overallProgress: 0.42 }));
    expect(screen.getByRole('progressbar', { name: 'Parakeet TDT v2 download' })).toHaveAttribute(
      'aria-valuenow',
      '42',
    );
    expect(within(cardOf('Parakeet TDT v2')).getByText('42%')).toBeInTheDocument();

    rerender(<Harness active={false} />);
    expect(bridge?.listeners('speech://download-progress')).toBe(0);
    act(() => bridge?.emit('speech://download-progress', { modelId: V2, overallProgress: 1 }));
    rerender(<Harness active />);
    expect(screen.getByText('42%')).toBeInTheDocument();

    // A subscription that completes only after the tab was left is ended at once.
    const pending = deferred<() => void>();
    const stop = vi.fn();
    const ipc = window.__MURTAVINE_IPC__;
    if (!ipc) throw new Error('no bridge');
    const realListen = ipc.listen;
    ipc.listen = () => pending.promise;
    rerender(<Harness active={false} />);
    rerender(<Harness active />);
    rerender(<Harness active={false} />);
    await act(async () => pending.resolve(stop));
    expect(stop).toHaveBeenCalledTimes(1);
    ipc.listen = realListen;
  });

  it('downloads: the first becomes selected and stored, a 1.02 event readies the card early, the second stays unselected', async () => {
    const first = deferred<null>();
    desktop({ speech_download_model: (a) => (a.modelId === V2 ? first.promise : null) });
    const changed = vi.fn();
    window.addEventListener(SPEECH_MODEL_CHANGED_EVENT, changed);
    render(<Harness active />);
    await userEvent.click(await screen.findByRole('button', { name: 'Download Parakeet TDT v2' }));
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '0');
    act(() => bridge?.emit('speech://download-progress', { modelId: V2, overallProgress: 1.02 }));
    expect(screen.getByRole('button', { name: 'Select Parakeet TDT v2' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Delete Parakeet TDT v2' })).toBeInTheDocument();
    await act(async () => first.resolve(null));
    expect(await screen.findByRole('button', { name: 'Parakeet TDT v2 selected' })).toBeInTheDocument();
    expect(localStorage.getItem(SPEECH_MODEL_STORAGE_KEY)).toBe(V2);
    expect(callsOf('speech_set_selected_model').map((c) => c.args.modelId)).toEqual([V2]);
    expect(changed).toHaveBeenCalledTimes(1);

    await userEvent.click(screen.getByRole('button', { name: 'Download Parakeet TDT v3' }));
    expect(await screen.findByRole('button', { name: 'Select Parakeet TDT v3' })).toBeInTheDocument();
    expect(localStorage.getItem(SPEECH_MODEL_STORAGE_KEY)).toBe(V2);
    expect(callsOf('speech_set_selected_model')).toHaveLength(1);
    expect(changed).toHaveBeenCalledTimes(2);
    window.removeEventListener(SPEECH_MODEL_CHANGED_EVENT, changed);
  });

  it('a first download finishing after the dialog closed still selects and announces it', async () => {
    const download = deferred<null>();
    desktop({ speech_download_model: () => download.promise });
    const changed = vi.fn();
    window.addEventListener(SPEECH_MODEL_CHANGED_EVENT, changed);
    const { unmount } = render(<Harness active />);
    await userEvent.click(await screen.findByRole('button', { name: 'Download Parakeet TDT v3' }));
    unmount();
    await act(async () => download.resolve(null));
    await waitFor(() => expect(localStorage.getItem(SPEECH_MODEL_STORAGE_KEY)).toBe(V3));
    expect(callsOf('speech_set_selected_model').map((c) => c.args.modelId)).toEqual([V3]);
    expect(changed).toHaveBeenCalledTimes(1);
    window.removeEventListener(SPEECH_MODEL_CHANGED_EVENT, changed);
  });

  it('a failed re-download of a corrupt model shows the fixed text and leaves it not downloaded', async () => {
    desktop({
      speech_list_models: () => [card(V2, 'corrupt')],
      speech_download_model: () => {
        throw new CommandFailure({ code: 'downloadError', message: 'HTTP 404 for tokens', status: null });
      },
    });
    render(<Harness active />);
    await userEvent.click(await screen.findByRole('button', { name: 'Re-download Parakeet TDT v2' }));
    expect(await screen.findByText('Download failed.')).toHaveClass('error-banner');
    expect(screen.getByRole('button', { name: 'Download Parakeet TDT v2' })).toBeInTheDocument();
    expect(screen.queryByText(/HTTP 404/)).toBeNull();
  });

  it('a refused selection shows the fixed text and keeps the stored choice', async () => {
    localStorage.setItem(SPEECH_MODEL_STORAGE_KEY, V2);
    desktop({
      speech_list_models: () => [card(V2, 'ready'), card(V3, 'ready')],
      speech_set_selected_model: (a) => {
        if (a.modelId === V3) throw NATIVE('engine busy');
        return null;
      },
    });
    const changed = vi.fn();
    window.addEventListener(SPEECH_MODEL_CHANGED_EVENT, changed);
    render(<Harness active />);
    expect(await screen.findByRole('button', { name: 'Parakeet TDT v2 selected' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Select Parakeet TDT v3' }));
    expect(await screen.findByText('Failed to select model.')).toHaveClass('error-banner');
    expect(screen.queryByText(/engine busy/)).toBeNull();
    expect(screen.getByRole('button', { name: 'Parakeet TDT v2 selected' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Select Parakeet TDT v3' })).toBeInTheDocument();
    expect(localStorage.getItem(SPEECH_MODEL_STORAGE_KEY)).toBe(V2);
    expect(changed).not.toHaveBeenCalled();
    window.removeEventListener(SPEECH_MODEL_CHANGED_EVENT, changed);
  });

  it('selects, deletes the selected model and chooses microphones', async () => {
    let deleteFails = true;
    desktop({
      speech_list_models: () => [card(V2, 'ready'), card(V3, 'ready')],
      speech_delete_model: () => {
        if (deleteFails) throw NATIVE('busy');
        return null;
      },
      speech_set_input_device: (a) => {
        if (a.deviceId === 'mic-broken') throw NATIVE('no such device');
        return null;
      },
      speech_list_input_devices: () => [...MICS, { id: 'mic-broken', label: 'Broken', isDefault: false }],
    });
    const changed = vi.fn();
    window.addEventListener(SPEECH_MODEL_CHANGED_EVENT, changed);
    render(<Harness active />);
    await userEvent.click(await screen.findByRole('button', { name: 'Select Parakeet TDT v3' }));
    expect(await screen.findByRole('button', { name: 'Parakeet TDT v3 selected' })).toBeInTheDocument();
    expect(localStorage.getItem(SPEECH_MODEL_STORAGE_KEY)).toBe(V3);

    await userEvent.click(screen.getByRole('button', { name: 'Delete Parakeet TDT v3' }));
    expect(await screen.findByText('Delete failed.')).toBeInTheDocument();
    deleteFails = false;
    await userEvent.click(screen.getByRole('button', { name: 'Delete Parakeet TDT v3' }));
    expect(await screen.findByText('Parakeet TDT v3 deleted.')).toHaveClass('success-banner');
    expect(screen.getByRole('button', { name: 'Download Parakeet TDT v3' })).toBeInTheDocument();
    expect(localStorage.getItem(SPEECH_MODEL_STORAGE_KEY)).toBeNull();
    expect(screen.getByRole('button', { name: 'Select Parakeet TDT v2' })).toBeInTheDocument();
    expect(changed).toHaveBeenCalledTimes(2);

    const input = screen.getByLabelText('Input Device');
    await userEvent.selectOptions(input, 'mic-a');
    await waitFor(() => expect(localStorage.getItem(SPEECH_INPUT_DEVICE_STORAGE_KEY)).toBe('mic-a'));
    await userEvent.selectOptions(input, '');
    await waitFor(() => expect(localStorage.getItem(SPEECH_INPUT_DEVICE_STORAGE_KEY)).toBeNull());
    expect(callsOf('speech_set_input_device').map((c) => c.args.deviceId)).toEqual(['mic-a', null]);
    await userEvent.selectOptions(input, 'mic-broken');
    expect(await screen.findByText('Failed to set input device.')).toBeInTheDocument();
    expect(input).toHaveValue('');
    window.removeEventListener(SPEECH_MODEL_CHANGED_EVENT, changed);
  });

  it('is the Dictation tab of the settings dialog, with its own notice kept across tabs', async () => {
    desktop({
      speech_list_models: () => {
        throw NATIVE('refused');
      },
      'shell:app.version': () => '1.2.3',
    });
    const context: SettingsContext = {
      accessToken: 'tok',
      currentUser: { id: 'u', email: 'u@example.test', full_name: null, role: 'member' },
      updateCurrentUser: () => undefined,
      chatScrollBehavior: 'follow' as SettingsContext['chatScrollBehavior'],
      setChatScrollBehavior: () => undefined,
    };
    render(
      <MemoryRouter>
        <SettingsDialog firstTab="speech" context={context} onClose={() => undefined} />
      </MemoryRouter>,
    );
    expect(await screen.findByText('Failed to load speech models.')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('tab', { name: /Account/ }));
    await userEvent.click(screen.getByRole('tab', { name: /Dictation/ }));
    expect(screen.getByText('Failed to load speech models.')).toBeInTheDocument();
    expect(callsOf('speech_list_models')).toHaveLength(1);
  });
});
