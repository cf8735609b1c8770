// The sign-in form of the sign-in screen and of the login dialog.
import { useSyncExternalStore, type FormEvent } from 'react';
import { signInRequest, type FormSession, type SignInField } from './authForms';
import { AUTH_TEXTS } from './authTexts';
import { formatAuthError } from './errorText';

export function useSignInForm(session: FormSession) {
  const { forms } = session;
  const fields = useSyncExternalStore(forms.subscribe, () => forms.read().signIn);
  const edit = (field: SignInField) => (value: string) =>
    forms.dispatch({ type: 'signInEdited', field, value });

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    const request = signInRequest(forms.read().signIn);
    if (request === null) {
      forms.dispatch({ type: 'signInRefused', error: AUTH_TEXTS.loginMissing });
      return;
    }
    forms.dispatch({ type: 'signInSent' });
    try {
      const kept = await session.logIn(request);
      forms.dispatch(
        kept ? { type: 'signedIn' } : { type: 'signInRefused', error: AUTH_TEXTS.loginNotPersisted },
      );
    } catch (error) {
      forms.dispatch({ type: 'signInRefused', error: formatAuthError(error, AUTH_TEXTS.loginFailed) });
    }
  };

  return {
    fields,
    setEmail: edit('email'),
    setPassword: edit('password'),
    submit,
    openRegisterPage: session.openRegisterPage,
  };
}

export type SignInForm = ReturnType<typeof useSignInForm>;

/** The login dialog's presence; the dialog closes with its password and error cleared. */
export function useLoginDialog({ forms }: FormSession) {
  const shown = useSyncExternalStore(forms.subscribe, () => forms.read().signIn.dialogShown);
  return { shown, close: () => forms.dispatch({ type: 'dialogClosed' }) };
}
