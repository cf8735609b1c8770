// A very large answer is drawn in windows of some tens of kilobytes, cut where a new
// top-level block starts, so no pass parses or draws the whole text: a growing answer
// prepares only its new lines and parses only its last window. The windows' texts, joined,
// are the prepared body (`boundNesting(prepareAnswer(text).body)`), and each draws as it
// would inside the whole.
import {
  copyAnswerLines,
  endLines,
  feedLine,
  newAnswerLines,
  type AnswerLines,
  type BodySink,
} from './answerLines';
import type { AuthoredSource } from './answerText';
import { ownCopy, readLines, type GrowingLines } from './growingLines';
import { TAG, VOID_ELEMENTS } from './nestingBounds';

/** A window closes at the first block start after it has this many characters. */
export const WINDOW_CHARS = 32_768;

export interface AnswerWindow {
  /** Offset in the prepared body; stable once the window is closed. */
  start: number;
  text: string;
}

export interface AnswerView {
  windows: AnswerWindow[];
  entries: AuthoredSource[];
}

interface Cutter {
  windowChars: number;
  closed: AnswerWindow[];
  /** Lines of the window still open; older ones are joined into the first. */
  open: string[];
  openStart: number;
  openChars: number;
  lastBlank: boolean;
  /** Raw HTML elements open, roughly: a block inside one belongs to it. */
  htmlDepth: number;
  inComment: boolean;
  /** Reference or footnote definitions reach every block: such an answer is one window. */
  crossBlock: boolean;
}

export interface GrowingAnswer {
  reader: GrowingLines;
  lines: AnswerLines;
  cutter: Cutter;
  view: AnswerView;
}

const BLANK = /^[ \t]*$/;
const LIST_ITEM = /^(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;
const DEFINITION = /^[ \t>]*\[[^\]\n]+\]:/;
const CODE_SPAN = /(`+)[\s\S]*?\1/g;
const COMMENT = /<!--[\s\S]*?-->/g;

/**
 * After a blank line, a line at the left margin that does not go on a list starts a block
 * of its own: no list, quote, indented code or paragraph before it reaches past it.
 */
function startsBlock(line: string): boolean {
  return line !== '' && !/\s/.test(line[0]!) && !LIST_ITEM.test(line);
}

function trackHtml(cutter: Cutter, line: string) {
  if (!cutter.inComment && !line.includes('<')) return;
  let rest = line.replace(CODE_SPAN, '');
  if (cutter.inComment) {
    const end = rest.indexOf('-->');
    if (end < 0) return;
    cutter.inComment = false;
    rest = rest.slice(end + 3);
  }
  rest = rest.replace(COMMENT, '');
  const comment = rest.indexOf('<!--');
  if (comment >= 0) {
    cutter.inComment = true;
    rest = rest.slice(0, comment);
  }
  for (const [tag, closing, name] of rest.matchAll(TAG)) {
    if (closing) cutter.htmlDepth = Math.max(0, cutter.htmlDepth - 1);
    else if (!VOID_ELEMENTS.has(name!.toLowerCase()) && !tag.endsWith('/>')) cutter.htmlDepth += 1;
  }
}

function mayCutBefore(cutter: Cutter, line: string, inFence: boolean): boolean {
  return (
    cutter.openChars >= cutter.windowChars &&
    cutter.lastBlank &&
    !inFence &&
    !cutter.crossBlock &&
    cutter.htmlDepth === 0 &&
    !cutter.inComment &&
    startsBlock(line)
  );
}

/** Takes prepared lines into windows; lines that may still change never close one. */
function cutInto(cutter: Cutter, settled: boolean): BodySink {
  return {
    line(line, inFence) {
      if (!inFence && DEFINITION.test(line)) cutter.crossBlock = true;
      if (settled && mayCutBefore(cutter, line, inFence)) {
        const text = ownCopy([...cutter.open, ''].join('\n'));
        cutter.closed.push({ start: cutter.openStart, text });
        cutter.openStart += text.length;
        cutter.open = [];
        cutter.openChars = 0;
      }
      cutter.open.push(line);
      cutter.openChars += line.length + 1;
      cutter.lastBlank = BLANK.test(line);
      if (!inFence) trackHtml(cutter, line);
    },
    sourcesStart(dropLast) {
      if (!dropLast) return;
      const last = cutter.open.pop();
      if (last !== undefined) cutter.openChars -= last.length + 1;
    },
  };
}

function newCutter(windowChars: number): Cutter {
  return {
    windowChars,
    closed: [],
    open: [],
    openStart: 0,
    openChars: 0,
    lastBlank: false,
    htmlDepth: 0,
    inComment: false,
    crossBlock: false,
  };
}

function copyCutter(cutter: Cutter): Cutter {
  return { ...cutter, closed: [...cutter.closed], open: [...cutter.open] };
}

/**
 * The open window as its own copies, its last line apart (a sources section may drop it):
 * the lines were cut from one step's text, which they would otherwise keep alive.
 */
function ownOpenLines(cutter: Cutter) {
  const { open } = cutter;
  if (open.length === 0) return;
  const last = ownCopy(open[open.length - 1]!);
  cutter.open = open.length === 1 ? [last] : [ownCopy(open.slice(0, -1).join('\n')), last];
}

function viewOf(cutter: Cutter, lines: AnswerLines): AnswerView {
  const { entries } = lines;
  let windows = [...cutter.closed, { start: cutter.openStart, text: cutter.open.join('\n') }];
  if (cutter.crossBlock && windows.length > 1)
    windows = [{ start: 0, text: windows.map((window) => window.text).join('') }];
  if (lines.sources === null) return { windows, entries };
  // A body before sources ends trimmed; the section may have dropped the open window's only line.
  while (windows.length > 1 && windows[windows.length - 1]!.text.trim() === '') windows.pop();
  const last = windows[windows.length - 1]!;
  windows[windows.length - 1] = { start: last.start, text: last.text.trimEnd() };
  return { windows, entries };
}

export function advanceAnswer(
  previous: GrowingAnswer | null,
  text: string,
  windowChars = WINDOW_CHARS,
): GrowingAnswer {
  const base = previous?.cutter.windowChars === windowChars ? previous : null;
  if (base?.reader.text === text) return base;
  const step = readLines(base?.reader ?? null, text);
  const fresh = base === null || step.restarted;
  const lines = fresh ? newAnswerLines() : copyAnswerLines(base.lines);
  const cutter = fresh ? newCutter(windowChars) : copyCutter(base.cutter);
  const sink = cutInto(cutter, true);
  for (const line of step.complete) feedLine(lines, line, sink);
  ownOpenLines(cutter);
  // The growing line is drawn but not kept: it may still change.
  const endState = copyAnswerLines(lines);
  const endCutter = copyCutter(cutter);
  const endSink = cutInto(endCutter, false);
  for (const line of step.tail) feedLine(endState, line, endSink);
  endLines(endState, endSink);
  return { reader: step.reader, lines, cutter, view: viewOf(endCutter, endState) };
}

/** The windows and sources of a whole text, read at once. */
export function answerView(text: string, windowChars = WINDOW_CHARS): AnswerView {
  return advanceAnswer(null, text, windowChars).view;
}
