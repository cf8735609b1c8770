// The composer's microphone button and its short notice.
import { Loader2, Mic, Square } from 'lucide-react';
import { DICTATION_TEXTS, type RecordingStatus } from './useDictation';
import './dictation.css';

export interface DictationButtonProps {
  status: RecordingStatus;
  available: boolean;
  onToggle: () => void;
  onOpenSettings: () => void;
}

export function DictationButton({ status, available, onToggle, onOpenSettings }: DictationButtonProps) {
  const classes = ['composer-mic-button'];
  if (status === 'recording') classes.push('composer-mic-button--recording');
  if (status === 'transcribing') classes.push('composer-mic-button--transcribing');
  let name: string;
  let tooltip: string;
  let icon = <Mic size={15} strokeWidth={2.1} aria-hidden="true" />;
  if (!available) {
    name = DICTATION_TEXTS.setUp;
    tooltip = DICTATION_TEXTS.setUpTooltip;
  } else if (status === 'recording') {
    name = tooltip = DICTATION_TEXTS.stop;
    icon = <Square size={13} strokeWidth={2.1} fill="currentColor" aria-hidden="true" />;
  } else if (status === 'transcribing') {
    name = tooltip = DICTATION_TEXTS.transcribing;
    icon = <Loader2 size={15} strokeWidth={2.1} className="composer-mic-spinner" aria-hidden="true" />;
  } else {
    name = tooltip = DICTATION_TEXTS.start;
  }
  return (
    <button
      type="button"
      className={classes.join(' ')}
      aria-label={name}
      title={tooltip}
      disabled={status === 'transcribing'}
      onClick={available ? onToggle : onOpenSettings}
    >
      {icon}
    </button>
  );
}

export function DictationNotice({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <p className="composer-mic-error" role="alert" aria-live="polite">
      {text}
    </p>
  );
}
