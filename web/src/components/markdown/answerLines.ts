// The preparation of an answer (front matter, wiki links, the sources section, nesting bounds)
// done one line at a time, so a growing answer prepares only its new lines. Fed every line
// of a text, it hands on the lines of `boundNesting(prepareAnswer(text).body)` before the
// final trim of trailing white space, and gathers the same sources entries.
import {
  FENCE,
  KEY_LINE,
  THEMATIC_BREAK,
  fenceInfo,
  parseEntry,
  rewriteWikiSpans,
  sourcesOpening,
  type AuthoredSource,
} from './answerText';
import { ownCopy } from './growingLines';
import { boundLine, newLineBounds, type LineBounds } from './nestingBounds';

/** Where the prepared lines go. */
export interface BodySink {
  /** A line of the body; `inFence` tells whether a fenced code block was open before it. */
  line(line: string, inFence: boolean): void;
  /** The sources section starts: the last body line goes when it was a thematic break. */
  sourcesStart(dropLast: boolean): void;
}

type FrontMatter =
  | { phase: 'first' }
  // The first line was "---": lines are held until a closing "---" tells what they are.
  | { phase: 'open'; held: string[]; hasKey: boolean }
  | { phase: 'done' };

export interface AnswerLines {
  front: FrontMatter;
  /** Inside code, as the sources section counts fence lines. */
  inFence: boolean;
  sources: null | 'rest' | 'fence' | 'closed';
  entries: AuthoredSource[];
  lastWasBreak: boolean;
  bounds: LineBounds;
}

export function newAnswerLines(): AnswerLines {
  return {
    front: { phase: 'first' },
    inFence: false,
    sources: null,
    entries: [],
    lastWasBreak: false,
    bounds: newLineBounds(),
  };
}

/** A copy that later feeding does not change. */
export function copyAnswerLines(lines: AnswerLines): AnswerLines {
  const { front } = lines;
  return {
    ...lines,
    front: front.phase === 'open' ? { ...front, held: [...front.held] } : front,
    entries: [...lines.entries],
    bounds: { fence: lines.bounds.fence, brackets: { ...lines.bounds.brackets } },
  };
}

function addEntry(state: AnswerLines, line: string) {
  const entry = parseEntry(line);
  if (entry)
    state.entries.push({ index: entry.index, title: ownCopy(entry.title), target: ownCopy(entry.target) });
}

/** Wiki links, the sources section and nesting bounds, on a line after the front matter. */
function pass(state: AnswerLines, line: string, sink: BodySink) {
  const trimmed = line.trim();
  const fenceLine = trimmed.startsWith(FENCE);
  const opensFence = fenceLine && !state.inFence;
  if (fenceLine) state.inFence = !state.inFence;
  const rewritten = fenceLine || state.inFence ? line : rewriteWikiSpans(line);
  switch (state.sources) {
    case 'rest':
      addEntry(state, rewritten);
      return;
    case 'fence':
      if (fenceLine) state.sources = 'closed';
      else addEntry(state, rewritten);
      return;
    case 'closed':
      return;
    case null:
      break;
  }
  if (opensFence && fenceInfo(trimmed) === 'sources') {
    state.sources = 'fence';
    sink.sourcesStart(state.lastWasBreak);
    return;
  }
  if (!fenceLine && !state.inFence) {
    const opening = sourcesOpening(rewritten.trim());
    if (opening) {
      state.sources = 'rest';
      sink.sourcesStart(state.lastWasBreak);
      if (opening.rest !== null) addEntry(state, opening.rest);
      return;
    }
  }
  state.lastWasBreak = THEMATIC_BREAK.test(rewritten.trim());
  const inFence = state.bounds.fence !== null;
  sink.line(boundLine(rewritten, state.bounds), inFence);
}

export function feedLine(state: AnswerLines, line: string, sink: BodySink) {
  const { front } = state;
  if (front.phase === 'first') {
    if (line.replace(/^\uFEFF/, '').trim() === '---') {
      state.front = { phase: 'open', held: [line], hasKey: false };
      return;
    }
    state.front = { phase: 'done' };
  } else if (front.phase === 'open') {
    if (line.trim() !== '---') {
      front.held.push(line);
      front.hasKey ||= KEY_LINE.test(line.trim());
      return;
    }
    state.front = { phase: 'done' };
    // Front matter with a key line is dropped; without one it was text after all.
    if (front.hasKey) return;
    for (const held of front.held) pass(state, held, sink);
  }
  pass(state, line, sink);
}

/** The text ends here: front matter that never closed was text after all. */
export function endLines(state: AnswerLines, sink: BodySink) {
  const { front } = state;
  if (front.phase !== 'open') return;
  state.front = { phase: 'done' };
  for (const held of front.held) pass(state, held, sink);
}
