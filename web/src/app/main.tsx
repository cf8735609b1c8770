// Page start, in order: every feature's commands, the drawing, then, once the first screen is
// on screen, the automatic updater (its first check is a call to the program and a request that
// the first screen does not need).
import './features';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { afterFirstScreen } from './afterFirstScreen';
import { startAutoUpdater } from '../updates';
import './styles.css';

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  afterFirstScreen(container, () => void startAutoUpdater());
} else {
  void startAutoUpdater();
}
