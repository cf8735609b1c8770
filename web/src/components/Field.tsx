// A labelled text input: the label names the input through its id.
import { useEffect, useRef, type InputHTMLAttributes } from 'react';

export interface FieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'id' | 'className'> {
  id: string;
  label: string;
  /** The class of the block that holds the label and the input. */
  className?: string;
  /**
   * The first field of a form screen: it takes the focus whenever it can be
   * typed into and the focus is nowhere else (on showing, and after a wait
   * that disabled it, such as a failed request).
   */
  focusFirst?: boolean;
}

function focusIsFree(field: HTMLInputElement): boolean {
  const active = document.activeElement;
  return (
    active === null ||
    active === document.body ||
    active === field ||
    (active as HTMLButtonElement).disabled === true
  );
}

export function Field({ id, label, className, focusFirst = false, ...input }: FieldProps) {
  const ref = useRef<HTMLInputElement>(null);
  const takesFocus = focusFirst && !input.disabled;
  useEffect(() => {
    const field = ref.current;
    if (takesFocus && field && focusIsFree(field)) field.focus();
  }, [takesFocus]);
  return (
    <div className={className}>
      <label htmlFor={id}>{label}</label>
      <input ref={ref} id={id} {...input} />
    </div>
  );
}
