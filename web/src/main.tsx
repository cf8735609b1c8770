// Page start, in order: the router, the automatic updater, then the drawing.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from 'react-router-dom';
import { createAppRouter } from './frame/routes';
import { startAutoUpdater } from './frame/updateLink';
import './frame/styles.css';

const router = createAppRouter();
void startAutoUpdater();

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
}
