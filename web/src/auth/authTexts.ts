// What the connect, sign-in and registration forms tell the user.
export const AUTH_TEXTS = {
  unableToUseUrl: 'Unable to use that Murtavine URL.',
  invalidUrl: 'Enter a valid Murtavine URL.',
  loginMissing: 'Enter email and password.',
  loginFailed: 'Unable to log in. Please try again.',
  loginNotPersisted: 'Login succeeded but tokens were not persisted in client storage.',
  registerMissing: 'Enter email, invite key, and password.',
  registerClosed: 'Sign up is not enabled yet.',
  registerFailed: 'Unable to register. Please try again.',
  registerNotPersisted: 'Registration succeeded but tokens were not persisted in client storage.',
} as const;
