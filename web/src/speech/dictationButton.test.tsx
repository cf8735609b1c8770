import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChatComposer } from '../chat';
import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { appendDictatedText } from './appendDictatedText';
import { SPEECH_MODEL_CHANGED_EVENT, SPEECH_MODEL_STORAGE_KEY } from './speechCalls';
import { DICTATION_TEXTS, microphoneNotice } from './useDictation';

const V2 = 'parakeet-tdt-0.6b-v2';
const model = (state: string) => ({ id: V2, label: 'v2', sublabel: '', state, totalBytes: 1 });

describe('appendDictatedText', () => {
  it.each([
    ['Hello  ', '   ', 'Hello  '],
    ['Hello  ', '  world  ', 'Hello world'],
    ['', '  world ', 'world'],
    [' \n\t', 'world', 'world'],
    ['Line\n', '\u00a0next\u2003', 'Line next'],
  ])('%j + %j = %j', (draft, transcript, result) => {
    expect(appendDictatedText(draft, transcript)).toBe(result);
  });
});

// Written out, straight apostrophe and all: a constant compared with itself would hide a changed letter.
const MIC_WINDOWS =
  "Couldn't access the microphone. Enable it in Settings > Privacy & security > Microphone — and turn on “Let desktop apps access your microphone” — then try again.";
const MIC_OTHER =
  "Couldn't access the microphone. If prompted, allow access — or enable it in System Settings > Privacy & Security > Microphone, then try again.";

it.each([
  ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', MIC_WINDOWS],
  ['Mozilla/5.0 (X11; Linux x86_64)', MIC_OTHER],
])('the microphone notice for %s', (agent, text) => {
  expect(microphoneNotice(agent)).toBe(text);
});

let bridge: FakeBridge | null = null;
afterEach(() => {
  bridge?.uninstall();
  bridge = null;
  localStorage.clear();
  vi.useRealTimers();
});
beforeEach(() => localStorage.clear());

const calls = (command: string) => (bridge?.calls ?? []).filter((c) => c.command === command);

function Harness({ onOpenSettings = () => undefined }: { onOpenSettings?: () => void }) {
  const [key, setKey] = useState('chat-a');
  const [drafts, setDrafts] = useState<Record<string, string>>({ 'chat-a': 'Note:  ', 'chat-b': 'Other' });
  (window as unknown as { showChat: (k: string) => void }).showChat = setKey;
  (window as unknown as { drafts: typeof drafts }).drafts = drafts;
  return (
    <ChatComposer
      chatKey={key}
      draft={drafts[key] ?? ''}
      attachments={[]}
      isBusy={false}
      onDraftChange={(k, text) => setDrafts((all) => ({ ...all, [k]: text }))}
      readDraft={(k) => drafts[k]}
      onOpenDictationSettings={onOpenSettings}
      onStop={() => undefined}
      submitChat={async () => true}
    />
  );
}
const draftsNow = () => (window as unknown as { drafts: Record<string, string> }).drafts;
const showChat = (key: string) => (window as unknown as { showChat: (k: string) => void }).showChat(key);

describe('dictation button', () => {
  it('is absent in a plain browser', () => {
    render(<Harness />);
    expect(screen.queryByRole('button', { name: /dictation|recording/i })).toBeNull();
  });

  it('offers set-up until a stored model is ready, then preloads it; the window event updates it', async () => {
    let state = 'not-downloaded';
    bridge = installFakeBridge({
      speech_list_models: () => [model(state)],
      speech_set_selected_model: () => null,
      speech_preload: () => {
        throw new CommandFailure({ message: 'ignored' });
      },
    });
    const onOpenSettings = vi.fn();
    localStorage.setItem(SPEECH_MODEL_STORAGE_KEY, V2);
    render(<Harness onOpenSettings={onOpenSettings} />);
    const setUp = await screen.findByRole('button', { name: 'Set up dictation' });
    expect(setUp).toHaveAttribute('title', DICTATION_TEXTS.setUpTooltip);
    await userEvent.click(setUp);
    expect(onOpenSettings).toHaveBeenCalledTimes(1);
    state = 'ready';
    act(() => window.dispatchEvent(new Event(SPEECH_MODEL_CHANGED_EVENT)));
    await screen.findByRole('button', { name: 'Start dictation' });
    expect(calls('speech_set_selected_model').map((c) => c.args)).toEqual([{ modelId: V2 }]);
    expect(calls('speech_preload')).toHaveLength(1);
    state = 'not-downloaded';
    act(() => window.dispatchEvent(new Event('focus')));
    await screen.findByRole('button', { name: 'Set up dictation' });
  });

  it('follows the announced status, appends transcripts to the chat where recording began', async () => {
    bridge = installFakeBridge({
      speech_list_models: () => [model('ready')],
      speech_set_selected_model: () => null,
      speech_preload: () => null,
      speech_start_recording: () => null,
      speech_stop_recording: () => ({ text: 'ignored' }),
    });
    localStorage.setItem(SPEECH_MODEL_STORAGE_KEY, V2);
    render(<Harness />);
    await userEvent.click(await screen.findByRole('button', { name: 'Start dictation' }));
    expect(calls('speech_start_recording')).toHaveLength(1);
    act(() => bridge!.emit('speech://recording-state', { status: 'recording' }));
    const stop = screen.getByRole('button', { name: 'Stop recording' });
    expect(stop).toHaveClass('composer-mic-button', 'composer-mic-button--recording');
    await userEvent.click(stop);
    expect(calls('speech_stop_recording')).toHaveLength(1);
    act(() => bridge!.emit('speech://recording-state', { status: 'transcribing' }));
    const busy = screen.getByRole('button', { name: 'Transcribing…' });
    expect(busy).toBeDisabled();
    expect(busy).toHaveClass('composer-mic-button--transcribing');
    // The user moved to another chat before the text came: it joins the chat it was spoken in.
    act(() => showChat('chat-b'));
    await waitFor(() => expect(bridge!.listeners('speech://text')).toBe(1));
    act(() => bridge!.emit('speech://text', { text: '  budget review ' }));
    act(() => bridge!.emit('speech://recording-state', { status: 'idle' }));
    expect(draftsNow()).toEqual({ 'chat-a': 'Note: budget review', 'chat-b': 'Other' });
    expect(screen.getByRole('textbox')).toHaveValue('Other');
    expect(screen.getByRole('button', { name: 'Start dictation' })).toBeEnabled();
  });

  it('shows the fixed microphone text for any failed start, the own message of a failed stop, and replaces notices', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const stopFailure = deferred<never>();
    bridge = installFakeBridge({
      speech_list_models: () => [model('ready')],
      speech_set_selected_model: () => null,
      speech_preload: () => null,
      speech_start_recording: () => {
        throw new CommandFailure({ code: 'busy', message: 'Another recording is running.' });
      },
      speech_stop_recording: () => stopFailure.promise,
      speech_cancel: () => null,
    });
    localStorage.setItem(SPEECH_MODEL_STORAGE_KEY, V2);
    render(<Harness />);
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    await user.click(await screen.findByRole('button', { name: 'Start dictation' }));
    expect(navigator.userAgent).not.toContain('Windows');
    expect((await screen.findByRole('alert')).textContent).toBe(MIC_OTHER);
    expect(screen.getByRole('alert')).toHaveClass('composer-mic-error');
    expect(calls('speech_cancel')).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Start dictation' })).toBeInTheDocument();

    await act(async () => vi.advanceTimersByTime(4000));
    act(() => bridge!.emit('speech://recording-state', { status: 'recording' }));
    await user.click(screen.getByRole('button', { name: 'Stop recording' }));
    await act(async () => stopFailure.reject(new CommandFailure({ message: 'native words' })));
    expect(await screen.findByRole('alert')).toHaveTextContent(DICTATION_TEXTS.stopFailed);
    expect(screen.getByRole('button', { name: 'Start dictation' })).toBeInTheDocument();
    // The second notice has its own full five seconds.
    await act(async () => vi.advanceTimersByTime(4500));
    expect(screen.getByRole('alert')).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(600));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('asks for a model when the stored one is gone at the press', async () => {
    let state = 'ready';
    bridge = installFakeBridge({
      speech_list_models: () => [model(state)],
      speech_set_selected_model: () => null,
      speech_preload: () => null,
    });
    localStorage.setItem(SPEECH_MODEL_STORAGE_KEY, V2);
    render(<Harness />);
    const start = await screen.findByRole('button', { name: 'Start dictation' });
    state = 'corrupt';
    await userEvent.click(start);
    expect(await screen.findByRole('alert')).toHaveTextContent(DICTATION_TEXTS.selectModel);
    expect(calls('speech_start_recording')).toHaveLength(0);
  });
});
