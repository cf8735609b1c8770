// The application: the root layout under its error screen, following the
// window's place. The router comes with the first routed content.
import { useEffect, useState } from 'react';
import { Navigation, type AppRouter, type Place } from './navigation';
import { RootLayout } from './RootLayout';
import { RouteErrorBoundary } from './RouteErrorScreen';

/**
 * The place, set the way the router sets its own (a plain update, see
 * RoutedContent): the layout and the routed screens inside it are drawn in one
 * pass, so they never show two places at once.
 */
function usePlace(navigation: Navigation): Place {
  const [place, setPlace] = useState(navigation.current);
  useEffect(() => {
    const follow = () => setPlace(navigation.current());
    const stop = navigation.subscribe(follow);
    follow();
    return stop;
  }, [navigation]);
  return place;
}

export function App({ router }: { router?: AppRouter }) {
  const [navigation] = useState(() => new Navigation(router));
  const place = usePlace(navigation);
  return (
    <RouteErrorBoundary place={`${place.pathname}${place.search}`}>
      <RootLayout navigation={navigation} place={place} />
    </RouteErrorBoundary>
  );
}
