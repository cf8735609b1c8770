// The yes/no question before a folder is deleted; a click beside it answers nothing.
import { useRef } from 'react';
import { ModalSurface } from '../../components/Dialogs';
import { visibleName } from '../../platform';

export function DeleteFolderQuestion({
  name,
  onCancel,
  onConfirm,
}: {
  name: string;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const cancel = useRef<HTMLButtonElement>(null);
  return (
    <ModalSurface
      label={`Delete "${visibleName(name)}"?`}
      backdropClassName="modal-backdrop file-area-confirm-backdrop"
      className="file-area-confirm"
      role="alertdialog"
      onEscape={onCancel}
      initialFocus={cancel}
    >
      <p>{`Delete "${visibleName(name)}"?`}</p>
      <div className="file-area-confirm-actions">
        <button ref={cancel} type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="is-danger" onClick={onConfirm}>
          Delete
        </button>
      </div>
    </ModalSurface>
  );
}
