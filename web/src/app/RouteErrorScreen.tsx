// Drawn in place of the whole root layout when drawing it or a route fails.
import { Component, type ReactNode } from 'react';
import { DragStrip } from '../components/WindowFrame';

export const UNKNOWN_RENDER_FAILURE = 'Something went wrong while rendering this view.';

interface RouterErrorResponse {
  status: number;
  statusText: string;
}

// The router's own test, written out: importing it would bring the whole router into the first script.
function isRouteErrorResponse(error: unknown): error is RouterErrorResponse {
  if (typeof error !== 'object' || error === null) return false;
  const candidate = error as Record<string, unknown>;
  return (
    typeof candidate.status === 'number' &&
    typeof candidate.statusText === 'string' &&
    typeof candidate.internal === 'boolean' &&
    'data' in candidate
  );
}

/** The text under "Technical details", or none when the failure has no message. */
export function routeErrorDetails(error: unknown): string | null {
  if (isRouteErrorResponse(error)) return `${error.status} ${error.statusText}`;
  if (error instanceof Error) {
    if (error.message === '') return null;
    return error.stack && error.stack !== '' ? error.stack : error.message;
  }
  if (typeof error === 'string') return error === '' ? null : error;
  return UNKNOWN_RENDER_FAILURE;
}

export function RouteErrorScreen({ error }: { error: unknown }) {
  const details = routeErrorDetails(error);
  return (
    <div className="route-error" role="alert">
      <DragStrip className="route-error__drag" />
      <div className="route-error__card">
        <h1>Something went wrong</h1>
        <p>
          Murtavine hit an unexpected problem displaying this screen. Reloading usually fixes it. If it keeps
          happening, let us know what you were doing.
        </p>
        <button
          type="button"
          className="route-error__button route-error__button--primary"
          onClick={() => window.location.reload()}
        >
          Reload
        </button>
        {details !== null && (
          <details className="route-error__details">
            <summary>Technical details</summary>
            <pre>{details}</pre>
          </details>
        )}
      </div>
    </div>
  );
}

interface BoundaryProps {
  /** Where the window is: moving elsewhere draws the layout again, as the router would. */
  place: string;
  children: ReactNode;
}

interface BoundaryState {
  failure: { error: unknown } | null;
  place: string;
}

export class RouteErrorBoundary extends Component<BoundaryProps, BoundaryState> {
  override state: BoundaryState = { failure: null, place: this.props.place };

  static getDerivedStateFromError(error: unknown): Partial<BoundaryState> {
    return { failure: { error } };
  }

  static getDerivedStateFromProps(props: BoundaryProps, state: BoundaryState): Partial<BoundaryState> | null {
    return props.place === state.place ? null : { failure: null, place: props.place };
  }

  override render() {
    return this.state.failure === null ? (
      this.props.children
    ) : (
      <RouteErrorScreen error={this.state.failure.error} />
    );
  }
}
