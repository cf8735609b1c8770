// Work the first screen does not need waits until that screen is drawn: the container holds
// what React committed, and the frame with it has been made.
export function afterFirstScreen(container: Element, run: () => void): void {
  const afterFrame = () => window.requestAnimationFrame(() => setTimeout(run, 0));
  if (container.firstChild) {
    afterFrame();
    return;
  }
  const observer = new MutationObserver(() => {
    if (!container.firstChild) return;
    observer.disconnect();
    afterFrame();
  });
  observer.observe(container, { childList: true });
}
