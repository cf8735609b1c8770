import { describe, expect, it, vi } from 'vitest';
import {
  createAuthFormsStore,
  EMPTY_AUTH_FORMS,
  reduceAuthForms,
  registrationRequest,
  signInRequest,
  type AuthFormsEvent,
  type AuthFormsState,
} from './authForms';
import { AUTH_TEXTS } from './authTexts';

const CLOSED = AUTH_TEXTS.registerClosed;

// Every field filled and both errors showing, with the dialog up.
const filled: AuthFormsState = {
  signIn: { email: 'ada@example.test', password: 'pw', error: 'old sign-in error', dialogShown: true },
  register: {
    fullName: 'Ada',
    email: 'ada@example.test',
    inviteKey: 'KEY1',
    password: 'secret',
    error: 'old register error',
  },
};

describe('reduceAuthForms', () => {
  it.each<[string, AuthFormsEvent, AuthFormsState]>([
    [
      'an edited sign-in field takes the value as typed',
      { type: 'signInEdited', field: 'email', value: ' Bo@x ' },
      { ...filled, signIn: { ...filled.signIn, email: ' Bo@x ' } },
    ],
    [
      'an edited invite key is upper-cased',
      { type: 'registerEdited', field: 'inviteKey', value: 'ab12cd' },
      { ...filled, register: { ...filled.register, inviteKey: 'AB12CD' } },
    ],
    [
      'other registration fields keep their case',
      { type: 'registerEdited', field: 'email', value: 'Ada@Example' },
      { ...filled, register: { ...filled.register, email: 'Ada@Example' } },
    ],
    [
      'a sent sign-in clears its error only',
      { type: 'signInSent' },
      { ...filled, signIn: { ...filled.signIn, error: '' } },
    ],
    [
      'a refused sign-in shows the reason and keeps the fields',
      { type: 'signInRefused', error: 'no' },
      { ...filled, signIn: { ...filled.signIn, error: 'no' } },
    ],
    [
      'a sign-in clears the password and closes the dialog, keeping the e-mail',
      { type: 'signedIn' },
      { ...filled, signIn: { ...filled.signIn, password: '', dialogShown: false } },
    ],
    [
      'a sent registration clears its error only',
      { type: 'registerSent' },
      { ...filled, register: { ...filled.register, error: '' } },
    ],
    [
      'a refused registration shows the reason',
      { type: 'registerRefused', error: 'taken' },
      { ...filled, register: { ...filled.register, error: 'taken' } },
    ],
    [
      'a registration clears the key and the password, keeping name and e-mail',
      { type: 'registered' },
      { ...filled, register: { ...filled.register, inviteKey: '', password: '' } },
    ],
    [
      'the dialog opens without the last error',
      { type: 'dialogOpened' },
      { ...filled, signIn: { ...filled.signIn, error: '' } },
    ],
    [
      'the dialog closes with its password and error gone',
      { type: 'dialogClosed' },
      { ...filled, signIn: { ...filled.signIn, password: '', error: '', dialogShown: false } },
    ],
    [
      'registration asked for and open: the dialog goes, both errors go',
      { type: 'registerAsked', open: true },
      {
        signIn: { ...filled.signIn, error: '', dialogShown: false },
        register: { ...filled.register, error: '' },
      },
    ],
    [
      'registration asked for but closed: the sign-in form says so',
      { type: 'registerAsked', open: false },
      {
        signIn: { ...filled.signIn, error: CLOSED, dialogShown: false },
        register: { ...filled.register, error: '' },
      },
    ],
    [
      'the registration page reached while closed: the sign-in form says so, the dialog stays',
      { type: 'registrationClosed' },
      { signIn: { ...filled.signIn, error: CLOSED }, register: { ...filled.register, error: '' } },
    ],
    [
      'editing the address clears both errors and keeps every field',
      { type: 'addressEditing' },
      { signIn: { ...filled.signIn, error: '' }, register: { ...filled.register, error: '' } },
    ],
  ])('%s', (_, event, expected) => {
    const before = structuredClone(filled);
    expect(reduceAuthForms(filled, event)).toEqual(expected);
    expect(filled).toEqual(before);
  });

  it.each<AuthFormsEvent>([
    { type: 'signInSent' },
    { type: 'registerSent' },
    { type: 'dialogClosed' },
    { type: 'addressEditing' },
    { type: 'signInEdited', field: 'email', value: '' },
  ])('$type on untouched forms answers the same state, so nothing is drawn again', (event) => {
    expect(reduceAuthForms(EMPTY_AUTH_FORMS, event)).toBe(EMPTY_AUTH_FORMS);
  });

  it('a change to one form leaves the other form the same object', () => {
    const next = reduceAuthForms(filled, { type: 'signInEdited', field: 'password', value: 'x' });
    expect(next.register).toBe(filled.register);
  });
});

describe('what a form sends', () => {
  const signIn = (email: string, password: string) => ({ email, password, error: '', dialogShown: false });
  it.each([
    ['trimmed', signIn(' ada@example.test ', '  pw  '), { email: 'ada@example.test', password: 'pw' }],
    ['nothing without an e-mail', signIn('   ', 'pw'), null],
    ['nothing with a password of spaces', signIn('ada@example.test', '   '), null],
  ])('sign-in: %s', (_, fields, expected) => {
    expect(signInRequest(fields)).toEqual(expected);
  });

  const register = (fullName: string, email: string, inviteKey: string, password: string) => ({
    fullName,
    email,
    inviteKey,
    password,
    error: '',
  });
  it.each([
    [
      'e-mail lower-cased, key upper-cased, empty name left out',
      register('  ', ' Ada@Example.TEST ', ' abcd1234 ', ' long-password '),
      { email: 'ada@example.test', inviteKey: 'ABCD1234', password: 'long-password' },
    ],
    [
      'a name trimmed and kept',
      register(' Ada L ', 'a@b', 'K', 'p'),
      { email: 'a@b', inviteKey: 'K', password: 'p', fullName: 'Ada L' },
    ],
    ['nothing without an invite key', register('Ada', 'a@b', ' ', 'p'), null],
    ['nothing without an e-mail', register('Ada', '', 'K', 'p'), null],
    ['nothing without a password', register('Ada', 'a@b', 'K', ' '), null],
  ])('registration: %s', (_, fields, expected) => {
    // Strict: a name left out is no key at all, not one holding undefined.
    expect(registrationRequest(fields)).toStrictEqual(expected);
  });
});

describe('createAuthFormsStore', () => {
  it('tells its listeners of a change only, and stops telling one that left', () => {
    const store = createAuthFormsStore();
    const heard = vi.fn();
    const leave = store.subscribe(heard);
    store.dispatch({ type: 'signInSent' });
    expect(heard).not.toHaveBeenCalled();
    store.dispatch({ type: 'dialogOpened' });
    expect(heard).toHaveBeenCalledTimes(1);
    expect(store.read().signIn.dialogShown).toBe(true);
    leave();
    store.dispatch({ type: 'dialogClosed' });
    expect(heard).toHaveBeenCalledTimes(1);
    expect(store.read().signIn.dialogShown).toBe(false);
  });
});
