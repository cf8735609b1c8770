// What the features may use of the runtime.
export {
  asFilePayload,
  browserCommandNames,
  enc,
  fields,
  fileBlob,
  fixed,
  payload,
  raw,
  loadBrowserCommandSources,
  registerBrowserCommands,
  registerBrowserCommandSource,
  tokenOf,
  UNSUPPORTED_COMMAND_PREFIX,
  webCommandFallback,
  type BrowserCommand,
  type CommandArgs,
} from './browserFallback';
export * from './desktop';
export { formatAppError, mentionsUnreachableNative, SERVER_UNREACHABLE } from './errorText';
export {
  downloadAuthenticatedFile,
  downloadBlob,
  downloadFileName,
  fetchAuthenticatedBlob,
  isBelowServiceBase,
  resolveDownloadUrl,
} from './download';
export {
  encodeDocumentPath,
  MurtavineHttpError,
  parseHttpError,
  requestServiceJson,
  uploadServiceForm,
} from './httpService';
export { invokeCommand, LINK_CANNOT_BE_OPENED, openExternalUrl } from './invokeCommand';
export { isDesktopRuntime, pageOriginId, runtimeKey, type RuntimeKey } from './runtime';
export {
  BASE_URL_STORAGE_KEY,
  clearStoredBaseUrl,
  DEFAULT_SERVER_ORIGIN,
  normalizeServerUrl,
  onServerAddressChange,
  readStoredBaseUrl,
  SERVER_URL_MESSAGES,
  serviceApiBase,
  setMurtavineBaseUrl,
} from './serverAddress';
export {
  CLOSE_APP_SOCKET,
  createReconnectingSocket,
  createRequestId,
  parseSocketJson,
  WS_CLOSING,
  WS_OPEN,
  type CloseReason,
  type ReconnectingSocket,
  type ReconnectingSocketOptions,
} from './reconnectingSocket';
export { readStorage, removeStorage, writeStorage } from './storage';
export { replaceHiddenControls, visibleName } from './visibleText';
