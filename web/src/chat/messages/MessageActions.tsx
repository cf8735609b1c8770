import Check from 'lucide-react/icons/check';
import Copy from 'lucide-react/icons/copy';
import ThumbsDown from 'lucide-react/icons/thumbs-down';
import ThumbsUp from 'lucide-react/icons/thumbs-up';
import { useEffect, useRef, useState } from 'react';
import type { MessageFeedback } from '../types';
import './messages.css';

export const COPIED_MS = 1500;

export function MessageActions({
  messageText,
  feedback,
  onFeedback,
}: {
  messageText: string;
  feedback: MessageFeedback | null | undefined;
  onFeedback: (rating: MessageFeedback | null) => void;
}) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(messageText);
    } catch {
      // Without clipboard access the button simply stays as it was.
      return;
    }
    setCopied(true);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setCopied(false), COPIED_MS);
  };

  const copyLabel = copied ? 'Copied' : 'Copy message';
  return (
    <div className="message-action-bar" role="group" aria-label="Message actions">
      <button
        type="button"
        className="message-action-btn"
        aria-label={copyLabel}
        title={copyLabel}
        onClick={copy}
      >
        {copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
      </button>
      <button
        type="button"
        className={feedback === 'up' ? 'message-action-btn message-action-btn--active' : 'message-action-btn'}
        aria-label="Thumbs up"
        title="Good response"
        aria-pressed={feedback === 'up'}
        onClick={() => onFeedback(feedback === 'up' ? null : 'up')}
      >
        <ThumbsUp size={14} aria-hidden="true" />
      </button>
      <button
        type="button"
        className={
          feedback === 'down'
            ? 'message-action-btn message-action-btn--active message-action-btn--active-down'
            : 'message-action-btn'
        }
        aria-label="Thumbs down"
        title="Bad response"
        aria-pressed={feedback === 'down'}
        onClick={() => onFeedback(feedback === 'down' ? null : 'down')}
      >
        <ThumbsDown size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
