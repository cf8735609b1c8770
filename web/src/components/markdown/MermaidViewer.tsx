import { X, ZoomIn, ZoomOut } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type PointerEvent } from 'react';
import { createPortal } from 'react-dom';
import { useModalFocus } from '../Dialogs';

export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 4;
export const ZOOM_STEP = 0.25;

interface Drag {
  pointerId: number;
  startX: number;
  startY: number;
  panX: number;
  panY: number;
}

export function MermaidViewer({ svg, onClose }: { svg: string; onClose: () => void }) {
  const [layer] = useState(() => {
    const element = document.createElement('div');
    element.className = 'mermaid-viewer-layer';
    return element;
  });
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const drag = useRef<Drag | null>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef<HTMLButtonElement>(null);
  const onCloseRef = useRef(onClose);
  useLayoutEffect(() => {
    onCloseRef.current = onClose;
  });

  useLayoutEffect(() => {
    document.body.appendChild(layer);
    return () => layer.remove();
  }, [layer]);

  useLayoutEffect(() => {
    const previousOverflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    return () => {
      document.body.style.overflow = previousOverflow;
    };
  }, []);
  useModalFocus(dialogRef, { onEscape: () => onCloseRef.current(), initialFocus: closeRef });

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // The pointer was already released; the drag then simply follows the stage.
    }
    drag.current = {
      pointerId: event.pointerId,
      startX: event.clientX,
      startY: event.clientY,
      panX: pan.x,
      panY: pan.y,
    };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const active = drag.current;
    if (!active || active.pointerId !== event.pointerId) return;
    setPan({
      x: active.panX + event.clientX - active.startX,
      y: active.panY + event.clientY - active.startY,
    });
  };
  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointerId !== event.pointerId) return;
    drag.current = null;
    if (event.currentTarget.hasPointerCapture(event.pointerId)) {
      event.currentTarget.releasePointerCapture(event.pointerId);
    }
  };

  return createPortal(
    <div
      ref={dialogRef}
      className="mermaid-viewer"
      role="dialog"
      aria-modal="true"
      aria-label="Expanded Mermaid diagram"
      tabIndex={-1}
    >
      <div className="mermaid-viewer-toolbar" role="toolbar" aria-label="Diagram viewer controls">
        <div className="mermaid-viewer-zoom" role="group" aria-label="Diagram zoom controls">
          <button
            type="button"
            aria-label="Zoom out"
            onClick={() => setZoom((z) => Math.max(MIN_ZOOM, z - ZOOM_STEP))}
          >
            <ZoomOut size={16} aria-hidden="true" />
          </button>
          <output className="mermaid-viewer-zoom-level">{Math.round(zoom * 100)}%</output>
          <button
            type="button"
            aria-label="Zoom in"
            onClick={() => setZoom((z) => Math.min(MAX_ZOOM, z + ZOOM_STEP))}
          >
            <ZoomIn size={16} aria-hidden="true" />
          </button>
        </div>
        <button
          ref={closeRef}
          type="button"
          aria-label="Close expanded diagram"
          onClick={() => onCloseRef.current()}
        >
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <div
        className="mermaid-viewer-stage"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
      >
        <div
          className="mermaid-viewer-canvas"
          style={{ transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})` }}
          dangerouslySetInnerHTML={{ __html: svg }}
        />
      </div>
    </div>,
    layer,
  );
}
