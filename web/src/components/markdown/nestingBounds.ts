// Bounds on how deep answers and documents nest. The Markdown and HTML steps walk their
// trees recursively, and some of the parser's own passes grow faster than the text does:
// nesting a few kilobytes deep would overflow the stack or stall the page. Levels past a
// bound are shown as text inside the last level kept.
import type { Nodes as HastNodes, Root as HastRoot, Text as HastText } from 'hast';
import type { Nodes as MdastNodes, Root as MdastRoot } from 'mdast';
import type { Processor } from 'unified';

/** Block containers (quotes, list items) opened on one line. */
export const MAX_LINE_CONTAINERS = 32;
/** One run of emphasis or strike-through characters. */
export const MAX_DELIMITER_RUN = 32;
/** Levels of the parsed Markdown tree. */
export const MAX_MARKDOWN_DEPTH = 64;
/** Raw HTML elements open at once. */
export const MAX_HTML_DEPTH = 32;
/** Levels of the HTML tree handed to the sanitiser and to React. */
export const MAX_HTML_TREE_DEPTH = 160;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const THEMATIC_BREAK = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const CONTAINER_MARKER = /^[ \t]*(?:>|[-*+](?=[ \t]|$)|\d{1,9}[.)](?=[ \t]|$))/;
const DELIMITER_RUN = new RegExp(`([*_~])\\1{${MAX_DELIMITER_RUN},}`, 'g');
/** Brackets open at once in one paragraph (link and image text). */
export const MAX_BRACKET_DEPTH = 32;

function escapeRun(run: string): string {
  const kept = run.slice(0, MAX_DELIMITER_RUN);
  return kept + run.slice(MAX_DELIMITER_RUN).replace(/./g, '\\$&');
}

/** The line with block containers past the bound turned into text. */
function boundContainers(line: string): string {
  if (THEMATIC_BREAK.test(line)) return line;
  let offset = 0;
  for (let count = 0; ; count += 1) {
    const match = CONTAINER_MARKER.exec(line.slice(offset));
    if (!match) return line;
    if (count === MAX_LINE_CONTAINERS) {
      const marker = offset + match[0].search(/\S/);
      // A backslash before an ordered marker's dot, or before the marker itself.
      const at = /\d/.test(line[marker]!) ? offset + match[0].length - 1 : marker;
      return `${line.slice(0, at)}\\${line.slice(at)}`;
    }
    offset += match[0].length;
  }
}

/** Brackets opened past the bound are escaped; `depth` carries over the paragraph's lines. */
function boundBrackets(line: string, state: { depth: number }): string {
  if (!line.includes('[')) {
    if (!/\S/.test(line)) state.depth = 0;
    return line;
  }
  let out = '';
  for (let i = 0; i < line.length; i += 1) {
    const c = line[i]!;
    if (c === '\\') {
      out += line.slice(i, i + 2);
      i += 1;
    } else if (c === '[') {
      state.depth += 1;
      out += state.depth > MAX_BRACKET_DEPTH ? '\\[' : '[';
    } else {
      if (c === ']' && state.depth > 0) state.depth -= 1;
      out += c;
    }
  }
  return out;
}

/** What bounding one line carries over to the next. */
export interface LineBounds {
  /** The opener of the fenced code block the lines are in, if any. */
  fence: string | null;
  brackets: { depth: number };
}

export function newLineBounds(): LineBounds {
  return { fence: null, brackets: { depth: 0 } };
}

/** One line with nesting past the bounds escaped; `state` carries over to the next line. */
export function boundLine(line: string, state: LineBounds): string {
  const opener = FENCE.exec(line)?.[1];
  if (state.fence !== null) {
    const rest = opener ? line.slice(line.indexOf(opener) + opener.length) : '';
    if (opener && opener[0] === state.fence[0] && opener.length >= state.fence.length && !/\S/.test(rest))
      state.fence = null;
    return line;
  }
  if (opener) {
    state.fence = opener;
    state.brackets.depth = 0;
    return line;
  }
  return boundBrackets(boundContainers(line).replace(DELIMITER_RUN, escapeRun), state.brackets);
}

/**
 * The text with nesting past the bounds escaped, so the parser reads it as text. Lines of a
 * fenced code block are kept as written; the result depends only on the lines up to each
 * point, so a growing answer keeps its settled start.
 */
export function boundNesting(text: string): string {
  if (text.length < MAX_LINE_CONTAINERS) return text;
  const state = newLineBounds();
  return text
    .split('\n')
    .map((line) => boundLine(line, state))
    .join('\n');
}

type Tree = { children?: unknown[]; value?: unknown; type: string };

/** The text under a node, gathered without recursion. */
function textUnder(node: Tree): string {
  let out = '';
  const stack: Tree[] = [node];
  while (stack.length > 0) {
    const next = stack.pop()!;
    if (typeof next.value === 'string' && next.type !== 'comment') out += next.value;
    if (next.children)
      for (let i = next.children.length - 1; i >= 0; i -= 1) stack.push(next.children[i] as Tree);
  }
  return out;
}

/** Nodes past the bound are replaced by what `flat` makes of them and their text. */
function flattenBelow<T extends Tree>(
  root: T,
  maxDepth: number,
  flat: (parent: Tree, text: string) => Tree,
): T {
  const stack: Array<{ node: Tree; depth: number }> = [{ node: root, depth: 0 }];
  while (stack.length > 0) {
    const { node, depth } = stack.pop()!;
    if (!node.children) continue;
    if (depth + 1 >= maxDepth) {
      node.children = node.children.map((child) =>
        (child as Tree).children === undefined ? child : flat(node, textUnder(child as Tree)),
      );
      continue;
    }
    for (const child of node.children) stack.push({ node: child as Tree, depth: depth + 1 });
  }
  return root;
}

const PHRASING_PARENTS = new Set([
  'paragraph',
  'heading',
  'emphasis',
  'strong',
  'delete',
  'link',
  'linkReference',
  'tableCell',
]);

export function boundMarkdownTree(tree: MdastRoot): MdastRoot {
  return flattenBelow(tree, MAX_MARKDOWN_DEPTH, (parent, value) => {
    const text = { type: 'text', value } satisfies MdastNodes;
    return PHRASING_PARENTS.has(parent.type)
      ? text
      : ({ type: 'paragraph', children: [text] } satisfies MdastNodes);
  });
}

/**
 * Flattens the Markdown tree as the parser's last step, before any pass that walks it with
 * recursion (the extensions' own passes run inside the parse). Use it before other plugins.
 */
export function remarkBoundDepth(this: Processor) {
  const data = this.data() as { fromMarkdownExtensions?: unknown[] };
  (data.fromMarkdownExtensions ??= []).unshift({ transforms: [boundMarkdownTree] });
}

export function boundHtmlTree(tree: HastRoot): HastRoot {
  return flattenBelow(
    tree,
    MAX_HTML_TREE_DEPTH,
    (_parent, value) => ({ type: 'text', value }) satisfies HastText,
  );
}

export const VOID_ELEMENTS = new Set([
  'area',
  'base',
  'br',
  'col',
  'embed',
  'hr',
  'img',
  'input',
  'keygen',
  'link',
  'meta',
  'param',
  'source',
  'track',
  'wbr',
]);
// Opening one of these closes an open one of the same name, as the HTML parser does.
const SELF_CLOSING_SIBLINGS = new Set(['p', 'li', 'dt', 'dd', 'tr', 'td', 'th', 'option']);
// Attribute text stops at the next '<' too, so an unclosed tag costs one scan to it.
export const TAG = /<(\/?)([A-Za-z][A-Za-z0-9-]*)[^<>]*>/g;

/**
 * Escapes raw HTML tags that would open elements past the bound (and the tags that close
 * them), so the HTML parser, whose tree is then walked with recursion, gets a bounded tree.
 * The open elements are counted across the pieces, as the parser reads them as one stream.
 */
export function rehypeBoundRawHtml() {
  return (tree: HastRoot) => {
    const open: string[] = [];
    const escapedOpen = new Map<string, number>();
    const stack: HastNodes[] = [tree];
    while (stack.length > 0) {
      const node = stack.pop()!;
      if (node.type === 'raw') {
        node.value = node.value.replace(TAG, (tag: string, closing: string, rawName: string) => {
          const name = rawName.toLowerCase();
          if (closing) {
            const escaped = escapedOpen.get(name) ?? 0;
            if (escaped > 0) {
              escapedOpen.set(name, escaped - 1);
              return `&lt;${tag.slice(1)}`;
            }
            const at = open.lastIndexOf(name);
            if (at >= 0) open.length = at;
            return tag;
          }
          if (VOID_ELEMENTS.has(name)) return tag;
          if (SELF_CLOSING_SIBLINGS.has(name) && open[open.length - 1] === name) open.pop();
          if (open.length >= MAX_HTML_DEPTH) {
            escapedOpen.set(name, (escapedOpen.get(name) ?? 0) + 1);
            return `&lt;${tag.slice(1)}`;
          }
          open.push(name);
          return tag;
        });
      }
      if ('children' in node)
        for (let i = node.children.length - 1; i >= 0; i -= 1) stack.push(node.children[i]!);
    }
    return tree;
  };
}

/** The HTML tree flattened past its bound, before the sanitiser and React walk it. */
export function rehypeBoundDepth() {
  return boundHtmlTree;
}
