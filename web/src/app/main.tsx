// Page start, in order: the router, the automatic updater, then the drawing.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from 'react-router-dom';
import { createAppRouter } from './routes';
import { startAutoUpdater } from '../updates';
import './styles.css';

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
