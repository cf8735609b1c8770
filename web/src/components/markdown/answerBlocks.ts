// Streamed answers grow at the end: the top-level blocks that lie before a
// blank line followed by another block cannot change any more, so only the
// text after them is parsed again on each step, once: that parse also draws the step.
import type { Root, RootContent } from 'mdast';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import { unified } from 'unified';
import { remarkBoundDepth } from './nestingBounds';

export interface AnswerChunk {
  /** Offset in the body; stable while the chunk stays settled. */
  start: number;
  text: string;
}

export interface AnswerChunks {
  body: string;
  settled: AnswerChunk[];
  tailStart: number;
}

const blockParser = unified().use(remarkParse).use(remarkBoundDepth).use(remarkGfm);

/**
 * Reference and footnote definitions reach across blocks, and raw HTML may
 * open in one block and close in another: such answers are drawn from one
 * parse of the whole text once they stop growing.
 */
const CROSS_BLOCK = /^ {0,3}\[[^\]\n]+\]:|<[A-Za-z!/?]/m;

export function needsWholeParse(body: string): boolean {
  return CROSS_BLOCK.test(body);
}

function commonPrefixLength(a: string, b: string): number {
  const limit = Math.min(a.length, b.length);
  let i = 0;
  while (i < limit && a.charCodeAt(i) === b.charCodeAt(i)) i += 1;
  return i;
}

function lineStart(text: string, offset: number): number {
  return text.lastIndexOf('\n', offset - 1) + 1;
}

function startOffset(node: RootContent): number {
  return node.position?.start.offset ?? 0;
}

function endOffset(node: RootContent): number {
  return node.position?.end.offset ?? 0;
}

/** A step of a growing answer with the one parse it took: the nodes that draw its new blocks. */
export interface ParsedStep {
  chunks: AnswerChunks;
  /** The text the nodes' positions count from. */
  source: string;
  /** Nodes of the blocks that settled in this step, by their start. */
  fresh: Map<number, RootContent[]>;
  /** Nodes of the growing tail. */
  tail: RootContent[];
}

export function parseMarkdown(text: string): Root {
  return blockParser.parse(text);
}

export function advanceParsed(previous: AnswerChunks | null, body: string): ParsedStep {
  let settled: AnswerChunk[] = [];
  let tailStart = 0;
  if (previous && body.startsWith(previous.body.slice(0, previous.tailStart))) {
    settled = previous.settled;
    tailStart = previous.tailStart;
  } else if (previous) {
    // An edit behind the tail (a sources section cut, trailing space trimmed): keep the
    // blocks that lie wholly before the first changed character.
    const same = commonPrefixLength(previous.body, body);
    const kept = previous.settled.findIndex((chunk) => chunk.start + chunk.text.length > same);
    settled = kept < 0 ? previous.settled : previous.settled.slice(0, kept);
    const last = settled[settled.length - 1];
    tailStart = last ? last.start + last.text.length : 0;
  }
  const tail = body.slice(tailStart);
  const blocks = parseMarkdown(tail).children;
  const fresh = new Map<number, RootContent[]>();
  const unchanged = (): ParsedStep => ({
    chunks: { body, settled, tailStart },
    source: tail,
    fresh,
    tail: blocks,
  });
  // Nothing new can settle before a blank line with text after it.
  if (!/\n[ \t]*\n[ \t]*\S/.test(tail)) return unchanged();
  // The last block followed by a blank line and then another block.
  let last = -1;
  for (let i = blocks.length - 2; i >= 0; i -= 1) {
    const gap = tail.slice(endOffset(blocks[i]!), startOffset(blocks[i + 1]!));
    if (/\n[ \t]*\n/.test(gap)) {
      last = i;
      break;
    }
  }
  if (last < 0) return unchanged();
  const added: AnswerChunk[] = [];
  let from = 0;
  for (let i = 0; i <= last; i += 1) {
    const to = lineStart(tail, startOffset(blocks[i + 1]!));
    added.push({ start: tailStart + from, text: tail.slice(from, to) });
    fresh.set(tailStart + from, [blocks[i]!]);
    from = to;
  }
  return {
    chunks: { body, settled: [...settled, ...added], tailStart: tailStart + from },
    source: tail,
    fresh,
    tail: blocks.slice(last + 1),
  };
}

export function advanceChunks(previous: AnswerChunks | null, body: string): AnswerChunks {
  return advanceParsed(previous, body).chunks;
}

export function chunkList(chunks: AnswerChunks): AnswerChunk[] {
  return [...chunks.settled, { start: chunks.tailStart, text: chunks.body.slice(chunks.tailStart) }];
}
