// Diagram code blocks in the drawn answer, and whether their fence has closed yet.
import type { Element, ElementContent, Root } from 'hast';
import { visit } from 'unist-util-visit';
import type { VFile } from 'vfile';

const MERMAID_CLASS = /^language-(?:mermaid|mmd)$/i;
const FENCE = /^[ \t>]*(`{3,}|~{3,})/;

function textOf(nodes: ElementContent[]): string {
  return nodes
    .map((n) => (n.type === 'text' ? n.value : n.type === 'element' ? textOf(n.children) : ''))
    .join('');
}

function classList(value: unknown): string[] {
  if (Array.isArray(value)) return value.map(String);
  return typeof value === 'string' ? value.split(/\s+/) : [];
}

/** The chart of a `pre` that holds a diagram's code, else null. */
export function mermaidChart(pre: Element | undefined): string | null {
  const code = pre?.children.find((c): c is Element => c.type === 'element');
  if (!code || code.tagName !== 'code') return null;
  if (!classList(code.properties.className).some((c) => MERMAID_CLASS.test(c))) return null;
  return textOf(code.children).replace(/\n$/, '');
}

/** Whether the fenced code written as `source` still waits for its closing fence. */
export function fenceIsOpen(source: string): boolean {
  const opening = FENCE.exec(source)?.[1];
  if (!opening) return false;
  const lines = source.split('\n');
  if (lines.length < 2) return true;
  const closing = new RegExp(`^[ \\t>]*\\${opening[0]}{${opening.length},}[ \\t]*$`);
  return !closing.test(lines[lines.length - 1]!);
}

/** Property a diagram's `pre` carries while its fence is open. */
export const OPEN_FENCE = 'dataFenceOpen';

/**
 * Marks diagrams whose fence is still open (the answer is still arriving). Runs after the
 * sanitiser, which would drop the mark.
 */
export function rehypeMarkOpenDiagrams() {
  return (tree: Root, file: VFile) => {
    const source = String(file.value ?? '');
    visit(tree, 'element', (node) => {
      if (node.tagName !== 'pre' || mermaidChart(node) === null) return;
      const start = node.position?.start.offset;
      const end = node.position?.end.offset;
      if (start === undefined || end === undefined) return;
      if (fenceIsOpen(source.slice(start, end))) node.properties[OPEN_FENCE] = true;
    });
  };
}
