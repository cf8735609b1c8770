// The question before a project or a chat is deleted.
import { useRef } from 'react';
import { ModalSurface } from '../../components/Dialogs';

export interface DeleteConfirmDialogProps {
  label: string;
  heading: string;
  closeLabel: string;
  text: string;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

export function DeleteConfirmDialog(props: DeleteConfirmDialogProps) {
  const cancel = useRef<HTMLButtonElement | null>(null);
  return (
    <ModalSurface
      label={props.label}
      backdropClassName="modal-backdrop sidebar-confirm-backdrop"
      className="sidebar-confirm-dialog"
      onBackdropClick={props.onCancel}
      onEscape={props.onCancel}
      initialFocus={cancel}
    >
      <header className="sidebar-confirm-header">
        <h2>{props.heading}</h2>
        <button
          type="button"
          className="sidebar-confirm-close"
          aria-label={props.closeLabel}
          onClick={props.onCancel}
        >
          x
        </button>
      </header>
      <p>{props.text}</p>
      <div className="sidebar-confirm-actions">
        <button ref={cancel} type="button" onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" className="danger" disabled={props.busy} onClick={props.onConfirm}>
          Delete
        </button>
      </div>
    </ModalSurface>
  );
}
