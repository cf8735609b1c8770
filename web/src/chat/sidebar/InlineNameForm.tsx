// The one-line form that names a new project or renames a project or chat in
// place; it takes focus when it opens.
import { useEffect, useRef, type FormEvent } from 'react';
import { CheckIcon, CrossIcon } from './SidebarIcons';

export interface InlineNameFormProps {
  className: string;
  label: string;
  placeholder?: string;
  value: string;
  error: string;
  disabled: boolean;
  onChange: (value: string) => void;
  onSubmit: (event: FormEvent) => void;
  onCancel: () => void;
}

export function InlineNameForm(props: InlineNameFormProps) {
  const input = useRef<HTMLInputElement | null>(null);
  useEffect(() => input.current?.focus(), []);
  return (
    <form className={props.className} onSubmit={props.onSubmit}>
      <div className="project-inline-row">
        <input
          ref={input}
          aria-label={props.label}
          placeholder={props.placeholder}
          value={props.value}
          disabled={props.disabled}
          onChange={(event) => props.onChange(event.target.value)}
        />
        <button type="submit" className="project-inline-button" aria-label="Save" disabled={props.disabled}>
          <CheckIcon />
        </button>
        <button type="button" className="project-inline-button" aria-label="Cancel" onClick={props.onCancel}>
          <CrossIcon />
        </button>
      </div>
      {props.error !== '' && (
        <p className="project-inline-error" role="alert">
          {props.error}
        </p>
      )}
    </form>
  );
}
