// The registration page's form.
import { useMemo, useSyncExternalStore, type FormEvent } from 'react';
import { registrationRequest, type FormSession, type RegisterField } from './authForms';
import { AUTH_TEXTS } from './authTexts';
import { formatAuthError } from './errorText';
import { normalizeDomains } from './useServerAddress';

export function useRegisterForm(session: FormSession) {
  const { forms, registrationDomains } = session;
  const fields = useSyncExternalStore(forms.subscribe, () => forms.read().register);
  const edit = (field: RegisterField) => (value: string) =>
    forms.dispatch({ type: 'registerEdited', field, value });

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    const request = registrationRequest(forms.read().register);
    if (request === null) {
      forms.dispatch({ type: 'registerRefused', error: AUTH_TEXTS.registerMissing });
      return;
    }
    if (!session.configReady || !session.registrationEnabled) {
      forms.dispatch({ type: 'registerRefused', error: AUTH_TEXTS.registerClosed });
      return;
    }
    forms.dispatch({ type: 'registerSent' });
    try {
      const kept = await session.register(request);
      forms.dispatch(
        kept ? { type: 'registered' } : { type: 'registerRefused', error: AUTH_TEXTS.registerNotPersisted },
      );
    } catch (error) {
      forms.dispatch({ type: 'registerRefused', error: formatAuthError(error, AUTH_TEXTS.registerFailed) });
    }
  };

  const domainsLabel = useMemo(() => {
    const domains = normalizeDomains(registrationDomains);
    return domains.length > 0 ? domains.join(', ') : 'Invite-only access';
  }, [registrationDomains]);

  return {
    fields,
    setFullName: edit('fullName'),
    setEmail: edit('email'),
    setInviteKey: edit('inviteKey'),
    setPassword: edit('password'),
    submit,
    domainsLabel,
  };
}
