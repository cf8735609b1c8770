// The row that names a new secret folder or renames one in place.
import { Check, X } from 'lucide-react';
import type { CSSProperties, FormEvent, ReactNode } from 'react';

export interface FolderNameFormProps {
  icon: ReactNode;
  submitLabel: string;
  name: string;
  error: string;
  style?: CSSProperties;
  onNameChange(value: string): void;
  onSubmit(event: FormEvent): void;
  onCancel(): void;
}

export function FolderNameForm({
  icon,
  submitLabel,
  name,
  error,
  style,
  onNameChange,
  onSubmit,
  onCancel,
}: FolderNameFormProps) {
  return (
    <li>
      <form className="file-area-row file-area-form" style={style} onSubmit={onSubmit}>
        {icon}
        <input
          aria-label="Folder name"
          value={name}
          autoFocus
          onChange={(event) => onNameChange(event.target.value)}
        />
        <button type="submit" aria-label={submitLabel}>
          <Check aria-hidden="true" size={14} />
        </button>
        <button type="button" aria-label="Cancel" onClick={onCancel}>
          <X aria-hidden="true" size={14} />
        </button>
      </form>
      {error !== '' && (
        <p className="file-area-error" role="alert">
          {error}
        </p>
      )}
    </li>
  );
}
