// The administration feature: its screens arrive with their issue; its
// commands already answer in a browser.
import './browserCommands';
