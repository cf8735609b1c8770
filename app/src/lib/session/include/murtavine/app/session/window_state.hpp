#pragma once
// The main window's remembered geometry: "window-state.json" in the configuration folder.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "murtavine/shell/app.hpp"
#include "murtavine/shell/window.hpp"

namespace murtavine::app::session {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kWindowStateFileName = "window-state.json";
// Temporary files of a write: "window-state.json.tmp-" and a random part.
inline constexpr std::string_view kWindowStateTempInfix = ".tmp-";
// Smallest geometry worth remembering, in physical pixels (scaled when restoring).
inline constexpr std::uint32_t kMinSavedWidth = 900;
inline constexpr std::uint32_t kMinSavedHeight = 640;

struct MainWindowState {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool maximized = false;
  bool operator==(const MainWindowState&) const = default;
};

// The file's text: pretty-printed, keys x, y, width, height, maximized, no final line break.
std::string format_window_state(const MainWindowState& state);
// Strict reading: one object with all five keys once each (others ignored) or [x, y, w, h, max].
std::optional<MainWindowState> parse_window_state(std::string_view text);

// Process-wide flag, true at start; only the persistence command writes it.
std::atomic<bool>& window_state_persistence();

// The slot of the last geometry seen while persistence was on.
struct WindowStateSlot {
  std::mutex mutex;
  std::optional<MainWindowState> state;
  bool poisoned = false;  // a holder that failed; the slot is then left alone
};

std::optional<std::filesystem::path> window_state_path(const shell::AppHandle& app);
std::optional<MainWindowState> read_main_window_state(const shell::Window& window);
// Writes the file whole (temporary file, then rename); false below 900 x 640, without a path or
// on a write failure.
bool save_main_window_state(const shell::AppHandle& app, const std::optional<MainWindowState>& state);
bool write_window_state_file(const std::filesystem::path& path, const MainWindowState& state);
// Applies a saved geometry to `window` by the scale and monitor rules; true when applied.
bool apply_window_state(shell::Window& window, const MainWindowState& state);
// Reads the file and applies it to the window "main"; true when applied.
bool restore_main_window_state(const shell::AppHandle& app);
void handle_main_window_event(const shell::AppHandle& app, WindowStateSlot& slot, const shell::WindowEvent& event);

// The set-up step's part (after restore_main_window_state): reads the current geometry into a
// new slot and installs handle_main_window_event on "main". Null when "main" does not exist.
std::shared_ptr<WindowStateSlot> install_window_state_saver(const shell::AppHandle& app);

}  // namespace murtavine::app::session
