// Attachment chips: the composer's drafts with their actions, or a sent message's files.
import { TrashIcon } from '../../components/Icons';
import { visibleName } from '../../platform';
import './attachments.css';
import type { ComposerAttachment } from '../view/composerAttachments';
import { ATTACHMENT_TEXTS, isAllowedUploadName } from './uploadNames';

export interface AttachmentChipItem {
  id: string;
  filename: string;
  status: string;
  error?: string;
}

export interface AttachmentChipsProps {
  items: readonly (AttachmentChipItem | ComposerAttachment)[];
  onRemove?: (id: string) => void;
  onRetry?: (id: string) => void;
  variant?: 'draft' | 'message';
}

export function SpinnerIcon({
  size,
  label,
  className,
}: {
  size: number;
  label?: string;
  className?: string;
}) {
  return (
    <svg
      className={className ?? 'attachment-spinner'}
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      stroke="currentColor"
      strokeWidth="2.1"
      strokeLinecap="round"
      role={label ? 'img' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : 'true'}
    >
      <path d="M21 12a9 9 0 1 1-6.2-8.56" />
    </svg>
  );
}

export function UploadIcon({ size = 17 }: { size?: number }) {
  return (
    <svg
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      stroke="currentColor"
      strokeWidth="1.85"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d="M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4M17 8l-5-5-5 5M12 3v12" />
    </svg>
  );
}

export function AttachmentChips({ items, onRemove, onRetry, variant = 'draft' }: AttachmentChipsProps) {
  if (items.length === 0) return null;
  const draft = variant === 'draft';
  const prefix = draft ? 'composer-attachment' : 'message-attachment';
  return (
    <div className={`${prefix}-list`}>
      {items.map((item) => (
        <div key={item.id} className={`${prefix}-chip ${item.status}`}>
          <div className={`${prefix}-text`}>
            <strong>{visibleName(item.filename)}</strong>
            {item.status === 'uploading' && <span>{ATTACHMENT_TEXTS.uploading}</span>}
            {draft && item.error && <em>{item.error}</em>}
          </div>
          {draft && (
            <div className="composer-attachment-actions">
              {item.status === 'uploading' && (
                <SpinnerIcon size={15} label={ATTACHMENT_TEXTS.uploadingIcon} />
              )}
              {item.status === 'failed' && onRetry && isAllowedUploadName(item.filename) && (
                <button type="button" onClick={() => onRetry(item.id)}>
                  {ATTACHMENT_TEXTS.retry}
                </button>
              )}
              {onRemove && (
                <button
                  type="button"
                  aria-label={`Remove ${visibleName(item.filename)}`}
                  title={ATTACHMENT_TEXTS.removeTooltip}
                  onClick={() => onRemove(item.id)}
                >
                  <TrashIcon size={14} />
                </button>
              )}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
