// The application: the root layout under its error screen, following the
// window's place. The router comes with the first routed content.
import { useState, useSyncExternalStore } from 'react';
import { Navigation, type AppRouter } from './navigation';
import { RootLayout } from './RootLayout';
import { RouteErrorBoundary } from './RouteErrorScreen';

export function App({ router }: { router?: AppRouter }) {
  const [navigation] = useState(() => new Navigation(router));
  const place = useSyncExternalStore(navigation.subscribe, navigation.current);
  return (
    <RouteErrorBoundary place={`${place.pathname}${place.search}`}>
      <RootLayout navigation={navigation} place={place} />
    </RouteErrorBoundary>
  );
}
