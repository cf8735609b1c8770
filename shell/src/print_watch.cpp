/*
 * Polls a print window and closes it, after a delay, once focus has come back. It ends early if a
 * sleep is cut short, the window is gone or the polls run out.
 */
#include "murtavine/shell/print_windows.hpp"

namespace murtavine::shell {

WatchEnd watch_print_window(const WatchHooks& hooks, const WatchTiming& timing) {
  // Starting as focused means that focus must be seen lost before a regained one counts.
  bool was_focused = true;
  for (std::uint32_t polls = 0;;) {
    if (polls >= timing.max_polls) return WatchEnd::gave_up;
    if (!hooks.sleep(timing.poll)) return WatchEnd::stopped;
    const std::optional<bool> focused = hooks.is_focused();
    if (!focused) return WatchEnd::window_gone;
    ++polls;
    if (*focused && !was_focused) {
      if (!hooks.sleep(timing.close_delay)) return WatchEnd::stopped;
      hooks.close();
      return WatchEnd::closed;
    }
    was_focused = *focused;
  }
}

}  // namespace murtavine::shell
