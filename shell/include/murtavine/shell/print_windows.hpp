#pragma once
// Print windows: where they come from, and the watch that closes one once the user is back from
// the print dialog. Backend-neutral; the GTK backend's host is in gtk_print_host.hpp.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "murtavine/shell/result.hpp"

namespace murtavine::shell {

inline constexpr double kPrintWindowWidth = 900;   // logical pixels
inline constexpr double kPrintWindowHeight = 700;  // logical pixels

struct PrintJob {
  std::filesystem::path file;
  std::string url;          // the page to print
  std::string label;        // the window's label, unique among the open print windows
  std::string title;        // the window's title
  bool self_print = false;  // the page names itself ready (a non-empty title) before it is printed
};

// Opens print windows. Called on the main thread; fails with the host's plain text (a label
// already in use, no display ...). The window prints on load, or on the page's first non-empty
// title for a self-printing job, then watches its focus.
class PrintHost {
 public:
  virtual ~PrintHost() = default;
  virtual Result<void> open(const PrintJob& job) = 0;
};

// ---- the window watch ------------------------------------------------------------------------

struct WatchTiming {
  std::chrono::milliseconds poll{500};
  std::uint32_t max_polls = 1200;
  std::chrono::milliseconds close_delay{250};
};

enum class WatchEnd {
  closed,       // focus came back: the close was asked for
  window_gone,  // the focus query failed (the user closed the window)
  gave_up,      // the poll limit ran out; the window stays open
  stopped,      // the host is going away
};

struct WatchHooks {
  // Whether the window has the focus; nullopt when the window cannot be asked any more.
  std::function<std::optional<bool>()> is_focused;
  std::function<void()> close;  // its outcome is not looked at
  // Sleeps; false when the watch must stop at once.
  std::function<bool(std::chrono::milliseconds)> sleep;
};

// Polls the focus and asks for the close after the focus returns (it starts as focused).
WatchEnd watch_print_window(const WatchHooks& hooks, const WatchTiming& timing = {});

}  // namespace murtavine::shell
