// The editable region of a live page: the first element whose opening tag
// carries data-sync-root, up to its matching closing tag. Tag names compare
// without case, as HTML does, so a region written <DIV ...>...</DIV> is found.

const REGION_OPENING = /<([a-z][a-z0-9]*)(?:\s[^>]*?)?\sdata-sync-root(?=[\s=/>])[^>]*>/i;

/** The region's text, or null when there is none or it is never closed. */
export function extractSyncRoot(text: string): string | null {
  const found = REGION_OPENING.exec(text);
  if (!found) return null;
  const name = (found[1] ?? '').toLowerCase();
  const start = found.index;
  const opening = new RegExp(`<${name}(?=[\\s>/])`, 'gi');
  const closing = new RegExp(`</${name}>`, 'gi');
  let depth = 0;
  let position = start;
  for (;;) {
    closing.lastIndex = position;
    const close = closing.exec(text);
    if (!close) return null;
    opening.lastIndex = position;
    const open = opening.exec(text);
    if (open && open.index < close.index) {
      depth += 1;
      position = open.index + open[0].length;
      continue;
    }
    depth -= 1;
    const end = close.index + close[0].length;
    if (depth <= 0) return text.slice(start, end);
    position = end;
  }
}

/**
 * The text with its region replaced by the region element of the given HTML,
 * or null when either has none. Only that one element is taken: whatever a
 * page sends around it never reaches the stored document.
 */
export function replaceSyncRoot(text: string, html: string): string | null {
  const region = extractSyncRoot(text);
  const replacement = extractSyncRoot(html);
  if (region === null || replacement === null) return null;
  const at = text.indexOf(region);
  if (at < 0) return null;
  // Sliced, not String.replace: "$&" in the page would be read as a pattern.
  return text.slice(0, at) + replacement + text.slice(at + region.length);
}
