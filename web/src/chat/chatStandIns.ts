// What the window holds of the e-mail composer until its own hook lands:
// a closed composer.
// Each keeps the shape the window calls, so the real ones replace it whole.
import { useCallback, useState } from 'react';

export interface EmailComposerState {
  status: 'closed' | string;
}

export function useEmailDraftComposer() {
  const [state, setState] = useState<EmailComposerState>({ status: 'closed' });
  const reset = useCallback(() => setState({ status: 'closed' }), []);
  return { state, reset };
}
