// Reading a text that grows at its end, line by line, without reading its start again: each
// step hands over only the lines completed since the last one. Lines are split as
// `text.replace(/\r\n?/g, '\n').split('\n')` splits them.

export interface GrowingLines {
  /** The text read so far. */
  text: string;
  /** Where the first line not yet complete starts. */
  consumed: number;
}

export interface LinesStep {
  reader: GrowingLines;
  /** The text does not continue what was read before: `complete` starts at its first line. */
  restarted: boolean;
  /** Lines completed since the previous step. */
  complete: string[];
  /** The lines after the last complete one: the growing line, two if it ends in a carriage return. */
  tail: string[];
}

const LINE_END = /\r\n?|\n/;

/** Whether `text` starts with what `reader` has taken as complete lines. */
function continues(reader: GrowingLines, text: string): boolean {
  const { consumed } = reader;
  // Equality of two slices compares memory; startsWith walks characters.
  return text.length >= consumed && text.slice(0, consumed) === reader.text.slice(0, consumed);
}

export function readLines(previous: GrowingLines | null, text: string): LinesStep {
  const restarted = previous !== null && !continues(previous, text);
  const from = previous === null || restarted ? 0 : previous.consumed;
  // A carriage return at the very end may yet be the first half of "\r\n".
  // Looked for in the new text only: a search back from the end would cross all of it.
  const lastReturn =
    text.length > 1 && text.indexOf('\r', from) >= 0 ? text.lastIndexOf('\r', text.length - 2) : -1;
  const lastEnd = Math.max(text.lastIndexOf('\n'), lastReturn);
  const consumed = lastEnd >= from ? lastEnd + 1 : from;
  const complete = consumed > from ? text.slice(from, consumed).split(LINE_END) : [];
  complete.pop();
  return {
    reader: { text, consumed },
    restarted,
    complete,
    tail: text.slice(consumed).split(LINE_END),
  };
}

/** A copy of `text` that does not keep the larger string it was cut from alive. */
export function ownCopy(text: string): string {
  // Short cuts are copied anyway; a longer one is a view into its parent until flattened.
  return text.length < 16 ? text : (' ' + text).slice(1);
}
