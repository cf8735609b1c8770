// What only the signed-in window draws, fetched as one chunk once a session exists,
// so that the connect and sign-in screens load without it.
export { AppWindow } from './AppWindow';
export { ModalHost } from './ModalHost';
