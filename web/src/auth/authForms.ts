// The fields of the sign-in and registration forms. One sign-in pair serves
// both the sign-in screen and the login dialog, and the e-mail outlives a
// sign-out, so the fields live in a store above the screens rather than in one.
import { AUTH_TEXTS } from './authTexts';

export interface SignInFields {
  email: string;
  password: string;
  error: string;
  /** The login dialog over the signed-in window is up. */
  dialogShown: boolean;
}

export interface RegisterFields {
  fullName: string;
  email: string;
  inviteKey: string;
  password: string;
  error: string;
}

export interface AuthFormsState {
  signIn: SignInFields;
  register: RegisterFields;
}

export type SignInField = 'email' | 'password';
export type RegisterField = 'fullName' | 'email' | 'inviteKey' | 'password';

export type AuthFormsEvent =
  | { type: 'signInEdited'; field: SignInField; value: string }
  | { type: 'registerEdited'; field: RegisterField; value: string }
  | { type: 'signInSent' }
  | { type: 'signInRefused'; error: string }
  | { type: 'signedIn' }
  | { type: 'registerSent' }
  | { type: 'registerRefused'; error: string }
  | { type: 'registered' }
  | { type: 'dialogOpened' }
  | { type: 'dialogClosed' }
  /** Registration was asked for from a sign-in form; `open` says whether the address allows it. */
  | { type: 'registerAsked'; open: boolean }
  /** The registration page was reached while the address allows none. */
  | { type: 'registrationClosed' }
  | { type: 'addressEditing' };

export const EMPTY_AUTH_FORMS: AuthFormsState = {
  signIn: { email: '', password: '', error: '', dialogShown: false },
  register: { fullName: '', email: '', inviteKey: '', password: '', error: '' },
};

/** The part with the changes applied; the same object when nothing changes, so no drawing follows. */
function patch<T extends object>(part: T, changes: Partial<T>): T {
  const keys = Object.keys(changes) as (keyof T)[];
  return keys.every((key) => part[key] === changes[key]) ? part : { ...part, ...changes };
}

function withParts(state: AuthFormsState, signIn: SignInFields, register: RegisterFields): AuthFormsState {
  return signIn === state.signIn && register === state.register ? state : { signIn, register };
}

export function reduceAuthForms(state: AuthFormsState, event: AuthFormsEvent): AuthFormsState {
  const { signIn, register } = state;
  switch (event.type) {
    case 'signInEdited':
      return withParts(state, patch(signIn, { [event.field]: event.value }), register);
    case 'registerEdited': {
      const value = event.field === 'inviteKey' ? event.value.toUpperCase() : event.value;
      return withParts(state, signIn, patch(register, { [event.field]: value }));
    }
    case 'signInSent':
      return withParts(state, patch(signIn, { error: '' }), register);
    case 'signInRefused':
      return withParts(state, patch(signIn, { error: event.error }), register);
    case 'signedIn':
      return withParts(state, patch(signIn, { password: '', dialogShown: false }), register);
    case 'registerSent':
      return withParts(state, signIn, patch(register, { error: '' }));
    case 'registerRefused':
      return withParts(state, signIn, patch(register, { error: event.error }));
    case 'registered':
      return withParts(state, signIn, patch(register, { inviteKey: '', password: '' }));
    case 'dialogOpened':
      return withParts(state, patch(signIn, { error: '', dialogShown: true }), register);
    case 'dialogClosed':
      return withParts(state, patch(signIn, { password: '', error: '', dialogShown: false }), register);
    case 'registerAsked':
      return withParts(
        state,
        patch(signIn, { dialogShown: false, error: event.open ? '' : AUTH_TEXTS.registerClosed }),
        patch(register, { error: '' }),
      );
    case 'registrationClosed':
      return withParts(
        state,
        patch(signIn, { error: AUTH_TEXTS.registerClosed }),
        patch(register, { error: '' }),
      );
    case 'addressEditing':
      return withParts(state, patch(signIn, { error: '' }), patch(register, { error: '' }));
  }
}

export interface SignInRequest {
  email: string;
  password: string;
}

export interface RegistrationRequest {
  email: string;
  password: string;
  inviteKey: string;
  /** Left out when the field is empty. */
  fullName?: string;
}

/** What a sign-in sends, or null when a field it needs is empty. */
export function signInRequest(fields: SignInFields): SignInRequest | null {
  const email = fields.email.trim();
  const password = fields.password.trim();
  return email === '' || password === '' ? null : { email, password };
}

/** What a registration sends, or null when a field it needs is empty. */
export function registrationRequest(fields: RegisterFields): RegistrationRequest | null {
  const email = fields.email.trim().toLowerCase();
  const inviteKey = fields.inviteKey.trim().toUpperCase();
  const password = fields.password.trim();
  const fullName = fields.fullName.trim();
  if (email === '' || password === '' || inviteKey === '') return null;
  return fullName === '' ? { email, password, inviteKey } : { email, password, inviteKey, fullName };
}

export interface AuthFormsStore {
  read(): AuthFormsState;
  dispatch(event: AuthFormsEvent): void;
  subscribe(listener: () => void): () => void;
}

export function createAuthFormsStore(initial: AuthFormsState = EMPTY_AUTH_FORMS): AuthFormsStore {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    read: () => state,
    dispatch(event) {
      const next = reduceAuthForms(state, event);
      if (next === state) return;
      state = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/**
 * What the forms need of the session: its calls, which keep the tokens and
 * hold the window busy while they run, and the address's registration settings.
 */
export interface FormSession {
  forms: AuthFormsStore;
  /** The address's settings are in; until then registration is neither offered nor refused. */
  configReady: boolean;
  registrationEnabled: boolean;
  registrationDomains: readonly string[];
  /** Resolves whether the session was kept; rejects with the service's failure. */
  logIn(request: SignInRequest): Promise<boolean>;
  register(request: RegistrationRequest): Promise<boolean>;
  openRegisterPage(): void;
}
