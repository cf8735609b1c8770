// Page start, in order: every feature's commands, the automatic updater, then the drawing.
import './features';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { startAutoUpdater } from '../updates';
import './styles.css';

void startAutoUpdater();

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
