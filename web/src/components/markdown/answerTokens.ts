// Citation and wiki tokens in the text of the parsed answer.
import type { Break, Link, Parent, PhrasingContent, Root, Text } from 'mdast';
import { SKIP, visit } from 'unist-util-visit';
import {
  CITATION_HREF_PREFIX,
  encodeComponent,
  parseCitationIndexes,
  parseWikiInner,
  wikiHref,
} from './answerText';

const CITATION = /\[(?:citation\s*:\s*)?([\d,\s]+)\]/i;
const LITERAL_PARENTS = new Set(['link', 'linkReference', 'code', 'inlineCode']);

interface Token {
  start: number;
  end: number;
  node: Link;
}

function wikiToken(text: string, from: number): Token | null {
  const open = text.indexOf('[[', from);
  if (open < 0) return null;
  const close = text.indexOf(']]', open + 2);
  if (close < 0) return null;
  const wiki = parseWikiInner(text.slice(open + 2, close));
  const href = wiki && wikiHref(wiki.target);
  if (!wiki || !href) return null;
  return {
    start: open,
    end: close + 2,
    node: { type: 'link', url: href, children: [{ type: 'text', value: wiki.label }] },
  };
}

function citationToken(text: string, from: number): Token | null {
  const match = CITATION.exec(text.slice(from));
  if (!match) return null;
  const indexes = parseCitationIndexes(match[1] ?? '');
  if (indexes.length === 0) return null;
  const shown = indexes.join(',');
  const start = from + match.index;
  return {
    start,
    end: start + match[0].length,
    node: {
      type: 'link',
      url: CITATION_HREF_PREFIX + (encodeComponent(shown) ?? ''),
      children: [{ type: 'text', value: shown }],
    },
  };
}

function textPieces(value: string, hardBreaks: boolean): PhrasingContent[] {
  if (!hardBreaks) return value ? [{ type: 'text', value }] : [];
  const out: PhrasingContent[] = [];
  value.split('\n').forEach((line, i) => {
    if (i > 0) out.push({ type: 'break' } satisfies Break);
    if (line) out.push({ type: 'text', value: line });
  });
  return out;
}

export function tokenizeText(value: string, hardBreaks: boolean): PhrasingContent[] {
  const out: PhrasingContent[] = [];
  let pos = 0;
  while (pos < value.length) {
    const wiki = wikiToken(value, pos);
    const citation = citationToken(value, pos);
    const next = wiki && (!citation || wiki.start <= citation.start) ? wiki : citation;
    if (!next) break;
    out.push(...textPieces(value.slice(pos, next.start), hardBreaks), next.node);
    pos = next.end;
  }
  out.push(...textPieces(value.slice(pos), hardBreaks));
  return out;
}

/** Remark plugin: citation and wiki tokens; hard line breaks inside block quotes. */
export function remarkAnswerTokens() {
  return (tree: Root) => {
    const quoted = new Set<Text>();
    visit(tree, 'blockquote', (quote) => {
      visit(quote, 'text', (text) => {
        quoted.add(text);
      });
    });
    visit(tree, (node, index, parent: Parent | undefined) => {
      if (LITERAL_PARENTS.has(node.type)) return SKIP;
      if (node.type !== 'text' || !parent || index === undefined) return undefined;
      const text = node as Text;
      const pieces = tokenizeText(text.value, quoted.has(text));
      parent.children.splice(index, 1, ...(pieces as Parent['children']));
      return [SKIP, index + pieces.length];
    });
  };
}
