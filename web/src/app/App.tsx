// The application: the router over the route table, created once.
import { useState } from 'react';
import { RouterProvider } from 'react-router-dom';
import { createAppRouter } from './routes';

export function App() {
  const [router] = useState(() => createAppRouter());
  return <RouterProvider router={router} />;
}
