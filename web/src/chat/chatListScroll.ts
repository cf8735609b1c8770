// Opening something in the side pane narrows the chat column; the active
// chat's list keeps where it was, now and after the next two drawings.
const CHAT_LIST = '.chat-panel .message-list';

export function keepChatListScroll<T>(action: () => T): T {
  const list = document.querySelector<HTMLElement>(CHAT_LIST);
  const offset = list?.scrollTop ?? 0;
  const result = action();
  if (list) {
    const restore = () => {
      list.scrollTop = offset;
    };
    restore();
    requestAnimationFrame(() => {
      restore();
      requestAnimationFrame(restore);
    });
  }
  return result;
}
