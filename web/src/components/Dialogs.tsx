// The shared dialog pieces: the dialog frame, the notice slot and the slide toggle.
import type { CSSProperties, ReactNode } from 'react';
import { CloseIcon } from './Icons';
import './dialogs.css';

export interface Notice {
  kind: 'success' | 'error';
  message: string;
}

export interface ModalFrameProps {
  label: string;
  title: string;
  description?: string;
  icon?: ReactNode;
  onClose?: () => void;
  closeLabel?: string;
  closeOnBackdrop?: boolean;
  backdropClassName?: string;
  className?: string;
  headerClassName?: string;
  children?: ReactNode;
}

const join = (...names: Array<string | undefined | false>) => names.filter(Boolean).join(' ');

/** Handles no key itself: each dialog decides what Escape does. */
export function ModalFrame({
  label,
  title,
  description,
  icon,
  onClose,
  closeLabel = 'Close',
  closeOnBackdrop = false,
  backdropClassName,
  className,
  headerClassName,
  children,
}: ModalFrameProps) {
  return (
    <div
      className={join('modal-backdrop settings-backdrop', backdropClassName)}
      role="presentation"
      onClick={() => {
        if (closeOnBackdrop) onClose?.();
      }}
    >
      <div
        className={join('settings-modal', className)}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        onClick={(event) => event.stopPropagation()}
      >
        <header className={join('settings-modal-header', headerClassName)}>
          <div className="app-modal-title">
            {icon !== undefined && (
              <span className="app-modal-title-icon" aria-hidden="true">
                {icon}
              </span>
            )}
            <div className="app-modal-title-copy">
              <h2>{title}</h2>
              {description !== undefined && <p>{description}</p>}
            </div>
          </div>
          {onClose && (
            <button
              type="button"
              className="setting-btn setting-btn-outline setting-btn-square"
              aria-label={closeLabel}
              onClick={onClose}
            >
              <CloseIcon />
            </button>
          )}
        </header>
        {children}
      </div>
    </div>
  );
}

export function NoticeSlot({ notice }: { notice: Notice | null }) {
  return (
    <div className="settings-notice-slot" aria-live="polite">
      {notice && (
        <div
          className={`${notice.kind === 'success' ? 'success-banner' : 'error-banner'} settings-panel-notice`}
        >
          {notice.message}
        </div>
      )}
    </div>
  );
}

export interface SlideToggleSize {
  width?: number;
  height?: number;
  thumbSize?: number;
  radius?: number;
  thumbRadius?: number;
  inset?: number;
}

const SIZE_PROPERTIES: Array<[keyof SlideToggleSize, string]> = [
  ['width', '--slide-toggle-width'],
  ['height', '--slide-toggle-height'],
  ['thumbSize', '--slide-toggle-thumb-size'],
  ['radius', '--slide-toggle-radius'],
  ['thumbRadius', '--slide-toggle-thumb-radius'],
  ['inset', '--slide-toggle-inset'],
];

export function slideToggleStyle(size: SlideToggleSize | undefined): CSSProperties | undefined {
  if (!size) return undefined;
  const style: Record<string, string> = {};
  for (const [key, property] of SIZE_PROPERTIES) {
    const value = size[key];
    if (value !== undefined) style[property] = `${value}px`;
  }
  return style as CSSProperties;
}

export function SlideToggle({
  label,
  checked,
  onChange,
  disabled = false,
  size,
}: {
  label: string;
  checked: boolean;
  onChange: (next: boolean) => void;
  disabled?: boolean;
  size?: SlideToggleSize;
}) {
  return (
    <button
      type="button"
      className="slide-toggle"
      aria-label={label}
      aria-pressed={checked}
      disabled={disabled}
      style={slideToggleStyle(size)}
      onClick={() => onChange(!checked)}
    >
      <span className="slide-toggle-thumb" aria-hidden="true" />
    </button>
  );
}
