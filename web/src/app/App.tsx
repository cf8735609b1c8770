// The application: the root layout under its error screen, following the
// window's place. The router comes with the first routed content.
import { useEffect, useState } from 'react';
import { Navigation, type AppRouter, type Place } from './navigation';
import { RootLayout } from './RootLayout';
import { RouteErrorBoundary, RouteErrorScreen } from './RouteErrorScreen';

/**
 * The place, set the way the router sets its own (a plain update, see
 * RoutedContent): the layout and the routed screens inside it are drawn in one
 * pass, so they never show two places at once.
 */
interface Whereabouts {
  place: Place;
  failure: { error: unknown } | null;
}

const whereabouts = (navigation: Navigation): Whereabouts => ({
  place: navigation.current(),
  failure: navigation.failed(),
});

function usePlace(navigation: Navigation): Whereabouts {
  const [state, setState] = useState(() => whereabouts(navigation));
  useEffect(() => {
    const follow = () =>
      setState((last) => {
        const next = whereabouts(navigation);
        return next.place === last.place && next.failure === last.failure ? last : next;
      });
    const stop = navigation.subscribe(follow);
    follow();
    return stop;
  }, [navigation]);
  return state;
}

export function App({ router }: { router?: AppRouter }) {
  const [navigation] = useState(() => new Navigation(router));
  const { place, failure } = usePlace(navigation);
  return (
    <RouteErrorBoundary place={`${place.pathname}${place.search}`}>
      {failure === null ? (
        <RootLayout navigation={navigation} place={place} />
      ) : (
        <RouteErrorScreen error={failure.error} />
      )}
    </RouteErrorBoundary>
  );
}
