export const CONTROLLER_TEXTS = {
  loginToSend: 'Log in before sending a message.',
  loginToOpen: 'Log in before opening chat history.',
  loginToMove: 'Log in before moving a chat.',
  loginToRename: 'Log in before renaming a chat.',
  loginToDelete: 'Log in before deleting a chat.',
  stillConnecting: 'Murtavine is still connecting this turn. Try steering again in a moment.',
  stillStarting: 'Murtavine is still starting this turn. Try steering again in a moment.',
  cancelFailed: 'Unable to cancel chat turn on the active stream.',
  searching: 'Searching your Organization',
} as const;
