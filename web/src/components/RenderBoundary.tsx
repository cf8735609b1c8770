// Keeps a failure to draw one piece of content (an answer, a document) to that piece: the
// rest of the screen goes on working.
import { Component, type ReactNode } from 'react';

interface RenderBoundaryProps {
  /** What is drawn; a new value tries again. */
  resetKey: unknown;
  /** Shown in place of the piece that failed. */
  fallback: ReactNode;
  children: ReactNode;
}

interface RenderBoundaryState {
  failed: boolean;
  resetKey: unknown;
}

export class RenderBoundary extends Component<RenderBoundaryProps, RenderBoundaryState> {
  override state: RenderBoundaryState = { failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(): Partial<RenderBoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(
    props: RenderBoundaryProps,
    state: RenderBoundaryState,
  ): Partial<RenderBoundaryState> | null {
    return Object.is(props.resetKey, state.resetKey) ? null : { failed: false, resetKey: props.resetKey };
  }

  override render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}
