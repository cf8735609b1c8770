// The document reader's hooks into the chat screen, until the reader lands:
// each chat's reader memory and the openers of citations, files and wiki links.
const ignore = () => undefined;

export const documentReaderStandIns = {
  switchDocumentReaderToChat: ignore,
  updateStoredDocumentReader: ignore,
  deleteStoredDocumentReader: ignore,
};

export const documentOpenerStandIns = {
  openSource: ignore,
  openMurtavinePath: ignore,
  openWikiTarget: ignore,
};
