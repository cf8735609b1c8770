// Drag highlight and drop handling shared by the chat body and the composer.
import { useCallback, useRef, useState, type DragEvent } from 'react';
import { DRAG_IDLE, dragStep, type DragDepth } from './dragFiles';

type DragTest = (data: DataTransfer | null) => boolean;

export function useFileDrop(carriesFiles: DragTest, onDrop: (event: DragEvent<HTMLElement>) => void) {
  const state = useRef<DragDepth>(DRAG_IDLE);
  const [active, setActive] = useState(false);
  const apply = (next: DragDepth) => {
    state.current = next;
    setActive(next.active);
  };
  const reset = useCallback(() => {
    state.current = DRAG_IDLE;
    setActive(false);
  }, []);
  return {
    active,
    /** Ends a drag the element will not see the end of. */
    reset,
    handlers: {
      onDragEnter: (event: DragEvent<HTMLElement>) => {
        if (!carriesFiles(event.dataTransfer)) return;
        event.preventDefault();
        apply(dragStep(state.current, 'enter'));
      },
      onDragLeave: (event: DragEvent<HTMLElement>) => {
        if (!carriesFiles(event.dataTransfer)) return;
        event.preventDefault();
        apply(dragStep(state.current, 'leave'));
      },
      onDragOver: (event: DragEvent<HTMLElement>) => {
        if (!carriesFiles(event.dataTransfer)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = 'copy';
        apply(dragStep(state.current, 'over'));
      },
      onDrop: (event: DragEvent<HTMLElement>) => {
        onDrop(event);
        if (event.defaultPrevented) apply(DRAG_IDLE);
      },
    },
  };
}
