// Page start, in order: every feature's commands, the drawing (which takes over the screen the
// page carries), then, once the first screen is on screen, the automatic updater (its first check
// is a call to the program and a request that the first screen does not need).
import './features';
import { afterFirstScreen } from './afterFirstScreen';
import { drawApplication } from './firstScreen';
import { startAutoUpdater } from '../updates';
import './styles.css';

const container = document.getElementById('root');
if (container) {
  drawApplication(container);
  afterFirstScreen(container, () => void startAutoUpdater());
} else {
  void startAutoUpdater();
}
