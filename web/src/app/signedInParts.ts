// What only the signed-in window draws and holds, fetched as one chunk once a
// session exists, so that the connect and sign-in screens load without it.
export { SignedInSession } from './SignedInSession';
