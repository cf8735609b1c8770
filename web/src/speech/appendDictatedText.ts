// How a transcript joins the draft.

/** One space between the draft and the transcript; a blank transcript leaves the draft untouched. */
export function appendDictatedText(draft: string, transcript: string): string {
  const text = transcript.trim();
  if (text === '') return draft;
  const head = draft.trimEnd();
  return head === '' ? text : `${head} ${text}`;
}
