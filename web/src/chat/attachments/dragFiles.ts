// Whether a drag brings files, and the enter/leave depth that keeps a highlight steady.

interface DragData {
  files?: { length: number } | null;
  items?: ArrayLike<{ kind: string }> | null;
  types?: ArrayLike<string> | null;
}

function hasFileItems(data: DragData): boolean {
  if ((data.files?.length ?? 0) > 0) return true;
  const items = data.items;
  if (!items) return false;
  for (let i = 0; i < items.length; i += 1) if (items[i]?.kind === 'file') return true;
  return false;
}

/** The body counts only real files. */
export function bodyDragHasFiles(data: DragData | null | undefined): boolean {
  return data ? hasFileItems(data) : false;
}

/** The composer also trusts a drag that names no types, or "Files" in any case, as some sources do before the drop. */
export function composerDragHasFiles(data: DragData | null | undefined): boolean {
  if (!data) return false;
  if (hasFileItems(data)) return true;
  const types = Array.from(data.types ?? []);
  return types.length === 0 || types.some((type) => type.toLowerCase() === 'files');
}

export interface DragDepth {
  depth: number;
  active: boolean;
}

export const DRAG_IDLE: DragDepth = { depth: 0, active: false };

export function dragStep(state: DragDepth, step: 'enter' | 'leave' | 'over' | 'drop'): DragDepth {
  switch (step) {
    case 'enter':
      return { depth: state.depth + 1, active: true };
    case 'leave': {
      const depth = Math.max(0, state.depth - 1);
      return { depth, active: depth === 0 ? false : state.active };
    }
    case 'over':
      return { depth: state.depth, active: true };
    case 'drop':
      return DRAG_IDLE;
  }
}

/** Files dropped on the chat body, handed to the composer of the chat shown at the drop. */
export interface DroppedFileBatch {
  id: number;
  chatKey: string;
  files: File[];
}
