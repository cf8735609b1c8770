// The shared dialog pieces: the modal surface that every modal dialog is drawn
// on, the dialog frame, the notice slot and the slide toggle.
import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from 'react';
import { CloseIcon } from './Icons';
import './dialogs.css';

export interface Notice {
  kind: 'success' | 'error';
  message: string;
}

const FOCUSABLE =
  'button, a[href], input:not([type="hidden"]), select, textarea, [tabindex]:not([tabindex="-1"])';
const FIELDS = 'input:not([type="hidden"]), select, textarea';

function usable(element: HTMLElement): boolean {
  if ((element as HTMLButtonElement).disabled || element.closest('[hidden], [inert], [aria-hidden="true"]'))
    return false;
  // Browsers without checkVisibility (and jsdom) count every attached element as shown.
  return typeof element.checkVisibility !== 'function' || element.checkVisibility();
}

function usableIn(root: HTMLElement, selector: string): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(selector)).filter(usable);
}

/** The dialog's first field, else what the dialog names, else its first control, else the dialog. */
function firstFocus(dialog: HTMLElement, named: HTMLElement | null | undefined): HTMLElement {
  if (named?.isConnected && usable(named)) return named;
  return usableIn(dialog, FIELDS)[0] ?? usableIn(dialog, FOCUSABLE)[0] ?? dialog;
}

// Open modal dialogs, the newest last: only the newest answers the keys.
const openDialogs: HTMLElement[] = [];

export interface ModalFocusOptions {
  /** What Escape does; none leaves Escape alone. */
  onEscape?: () => void;
  /** Takes the focus on opening in place of the first field (a question's safe button). */
  initialFocus?: RefObject<HTMLElement | null>;
}

interface Opener {
  element: HTMLElement | null;
  /** The open menu's button, for a dialog opened from a menu item that closes with its menu. */
  menuButton: HTMLElement | null;
}

function currentOpener(): Opener {
  const active = document.activeElement;
  const element = active instanceof HTMLElement && active !== document.body ? active : null;
  const menuButton = element?.closest('[role="menu"]')
    ? document.querySelector<HTMLElement>('[aria-haspopup="menu"][aria-expanded="true"]')
    : null;
  return { element, menuButton };
}

/**
 * The keyboard of a modal dialog: the focus moves in when it opens, Tab and
 * Shift+Tab stay inside, Escape does what the dialog says (unless a field
 * inside already took the key), and the focus goes back when it closes.
 */
export function useModalFocus(dialogRef: RefObject<HTMLElement | null>, options: ModalFocusOptions) {
  // Read while rendering: an autofocused field inside takes the focus before any effect runs.
  const [opener] = useState(currentOpener);
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });

  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return undefined;
    openDialogs.push(dialog);
    if (!dialog.contains(document.activeElement)) {
      firstFocus(dialog, latest.current.initialFocus?.current).focus();
    }

    const onKeyDown = (event: KeyboardEvent) => {
      if (openDialogs[openDialogs.length - 1] !== dialog) return;
      if (event.key === 'Escape') {
        const escape = latest.current.onEscape;
        if (event.defaultPrevented || !escape) return;
        event.preventDefault();
        escape();
        return;
      }
      if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
      const focusable = usableIn(dialog, FOCUSABLE);
      const first = focusable[0];
      const last = focusable[focusable.length - 1];
      if (!first || !last) {
        event.preventDefault();
        dialog.focus();
        return;
      }
      const active = document.activeElement;
      const inside = active instanceof Node && active !== dialog && dialog.contains(active);
      if (event.shiftKey && (!inside || active === first)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (!inside || active === last)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKeyDown);

    return () => {
      document.removeEventListener('keydown', onKeyDown);
      const index = openDialogs.lastIndexOf(dialog);
      if (index >= 0) openDialogs.splice(index, 1);
      // Only focus that the closing leaves behind goes back; a focus moved on purpose stays.
      const active = document.activeElement;
      if (active && active !== document.body && !dialog.contains(active)) return;
      const back = opener.element?.isConnected ? opener.element : opener.menuButton;
      if (back?.isConnected) back.focus();
    };
    // Opened once per mount; later options are read through `latest`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

export interface ModalSurfaceProps extends ModalFocusOptions {
  label: string;
  /** The backdrop's classes, `modal-backdrop` included. */
  backdropClassName: string;
  className?: string;
  role?: 'dialog' | 'alertdialog';
  /** Runs on a click on the backdrop. */
  onBackdropClick?: () => void;
  children?: ReactNode;
}

/** A modal dialog on a full-window backdrop, with the keyboard of `useModalFocus`. */
export function ModalSurface({
  label,
  backdropClassName,
  className,
  role = 'dialog',
  onBackdropClick,
  children,
  ...focus
}: ModalSurfaceProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  useModalFocus(dialogRef, focus);
  return (
    <div className={backdropClassName} role="presentation" onClick={onBackdropClick}>
      <div
        ref={dialogRef}
        className={className}
        role={role}
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        onClick={(event) => event.stopPropagation()}
      >
        {children}
      </div>
    </div>
  );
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
  initialFocus?: RefObject<HTMLElement | null>;
  children?: ReactNode;
}

const join = (...names: Array<string | undefined | false>) => names.filter(Boolean).join(' ');

/** The titled dialog frame; Escape closes it as its close button does. */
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
  initialFocus,
  children,
}: ModalFrameProps) {
  return (
    <ModalSurface
      label={label}
      backdropClassName={join('modal-backdrop settings-backdrop', backdropClassName)}
      className={join('settings-modal', className)}
      onBackdropClick={() => {
        if (closeOnBackdrop) onClose?.();
      }}
      onEscape={onClose}
      initialFocus={initialFocus}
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
    </ModalSurface>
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
