// The page carries the connect screen as markup (index.html), drawn before any script runs and
// kept usable meanwhile by public/boot.js. The application's first drawing replaces it in one
// step, before the browser paints again, and what the user did there moves to the same place
// in the application's screen: typed text, the focus and its caret, a submit still waiting.
import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { App } from './App';

/** Set by boot.js on the root element when the carried screen is not the first one. */
const HIDDEN_ATTRIBUTE = 'data-carried-screen';
/** Set by boot.js on a carried form the user submitted. */
const SUBMIT_WAITING_ATTRIBUTE = 'data-submit-waiting';

/** Child indexes from the container down: the application draws the same tree. */
type Path = readonly number[];

interface Place {
  path: Path;
  tag: string;
  id: string;
}

interface Typed extends Place {
  value: string;
}

interface Focused extends Place {
  caret: { start: number; end: number; direction: 'forward' | 'backward' | 'none' } | null;
}

export interface CarriedState {
  typed: Typed[];
  focused: Focused | null;
  submitted: Place | null;
}

function placeOf(element: Element, container: Element): Place {
  const path: number[] = [];
  for (let node: Element = element; node !== container && node.parentElement; node = node.parentElement) {
    path.unshift(Array.prototype.indexOf.call(node.parentElement.children, node));
  }
  return { path, tag: element.tagName, id: element.id };
}

/** The element at the same place, if it is the same kind of element. */
function find(container: Element, place: Place): Element | null {
  let node: Element | undefined = container;
  for (const index of place.path) node = node?.children[index];
  return node && node.tagName === place.tag && node.id === place.id ? node : null;
}

function caretOf(element: Element): Focused['caret'] {
  // Some input types (url, email) have no selection to read.
  if (!(element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement)) return null;
  const { selectionStart: start, selectionEnd: end, selectionDirection: direction } = element;
  return start === null || end === null ? null : { start, end, direction: direction ?? 'none' };
}

/** What the user did on the carried screen, read before the application replaces it. */
export function readCarriedScreen(container: Element): CarriedState | null {
  const screen = container.firstElementChild;
  if (!screen || document.documentElement.getAttribute(HIDDEN_ATTRIBUTE) === 'hidden') return null;
  const typed = [...screen.querySelectorAll('input, textarea')]
    .filter((field): field is HTMLInputElement | HTMLTextAreaElement => 'value' in field)
    .filter((field) => field.value !== field.defaultValue)
    .map((field) => ({ ...placeOf(field, container), value: field.value }));
  const active = document.activeElement;
  const focused =
    active && active !== screen && screen.contains(active)
      ? { ...placeOf(active, container), caret: caretOf(active) }
      : null;
  const waiting = screen.querySelector(`form[${SUBMIT_WAITING_ATTRIBUTE}]`);
  return { typed, focused, submitted: waiting ? placeOf(waiting, container) : null };
}

// React notices a field's change by comparing with the value it last saw, which a plain
// assignment would update: the prototype's setter leaves it, so the input event reads as typing.
function typeInto(field: HTMLInputElement | HTMLTextAreaElement, value: string): void {
  const prototype =
    field instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, 'value')?.set?.call(field, value);
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

/** Puts what the user did on the carried screen into the application's screen. */
export function handOver(container: Element, carried: CarriedState): void {
  for (const entry of carried.typed) {
    const field = find(container, entry);
    if (!(field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement)) continue;
    if (field.value === entry.value || field.disabled || field.readOnly) continue;
    // Drawn at once, so the submit below and the next paint both see the text.
    flushSync(() => typeInto(field, entry.value));
  }
  const focused = carried.focused && find(container, carried.focused);
  if (focused instanceof HTMLElement) {
    focused.focus({ preventScroll: true });
    const caret = carried.focused?.caret;
    if (caret && (focused instanceof HTMLInputElement || focused instanceof HTMLTextAreaElement)) {
      focused.setSelectionRange(caret.start, caret.end, caret.direction);
    }
  }
  const form = carried.submitted && find(container, carried.submitted);
  if (form instanceof HTMLFormElement) form.requestSubmit();
}

/** Draws the application into the container, taking over the screen the page carries there. */
export function drawApplication(container: Element): Root {
  const carried = readCarriedScreen(container);
  const root = createRoot(container);
  // Synchronous, so that no frame is painted between the carried screen and the application's.
  flushSync(() =>
    root.render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
  document.documentElement.removeAttribute(HIDDEN_ATTRIBUTE);
  if (carried) handOver(container, carried);
  return root;
}
