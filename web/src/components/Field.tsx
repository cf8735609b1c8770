// A labelled text input: the label names the input through its id.
import type { InputHTMLAttributes } from 'react';

export interface FieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'id' | 'className'> {
  id: string;
  label: string;
  /** The class of the block that holds the label and the input. */
  className?: string;
}

export function Field({ id, label, className, ...input }: FieldProps) {
  return (
    <div className={className}>
      <label htmlFor={id}>{label}</label>
      <input id={id} {...input} />
    </div>
  );
}
