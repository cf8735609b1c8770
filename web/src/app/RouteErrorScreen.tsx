// Drawn in place of the whole root layout when drawing a route fails.
import { isRouteErrorResponse, useRouteError } from 'react-router-dom';
import { DragStrip } from '../components/WindowFrame';

export const UNKNOWN_RENDER_FAILURE = 'Something went wrong while rendering this view.';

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

export function RouteErrorScreen() {
  const details = routeErrorDetails(useRouteError());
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
