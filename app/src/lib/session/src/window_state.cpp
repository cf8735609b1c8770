/*
 * Saves the main window's geometry as a small JSON file and applies it again on request. A move or
 * resize event reads the window, caches the result in a mutex-guarded slot and writes the file; a
 * close request writes the cached state, or a fresh reading when there is none. Restoring parses
 * the file, checks the size and the monitors, and fits the geometry before it touches the window.
 * Failures come back as false or empty results, without a reason.
 */
#include "murtavine/app/session/window_state.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include "murtavine/client/json_document.hpp"
#include "murtavine/client/record.hpp"
#include "murtavine/shell/temp_files.hpp"

namespace murtavine::app::session {

// The unnamed pointer only selects this overload by type. The record is built on the first call
// and shared afterwards; a repeated key in the file makes the read fail.
const Record<MainWindowState>& murtavine_record(const MainWindowState*) {
  static const Record<MainWindowState> record{"MainWindowState",
                                              {
                                                  field("x", &MainWindowState::x),
                                                  field("y", &MainWindowState::y),
                                                  field("width", &MainWindowState::width),
                                                  field("height", &MainWindowState::height),
                                                  field("maximized", &MainWindowState::maximized),
                                              },
                                              DuplicateKeys::kReject};
  return record;
}

// The key names must match the record above, or a saved file no longer reads back.
std::string format_window_state(const MainWindowState& s) {
  return "{\n  \"x\": " + std::to_string(s.x) + ",\n  \"y\": " + std::to_string(s.y) +
         ",\n  \"width\": " + std::to_string(s.width) + ",\n  \"height\": " + std::to_string(s.height) +
         ",\n  \"maximized\": " + (s.maximized ? "true" : "false") + "\n}";
}

std::optional<MainWindowState> parse_window_state(std::string_view text) {
  auto document = parse_json_document(text);
  if (!document) return std::nullopt;
  auto state = read_record(murtavine_record(static_cast<const MainWindowState*>(nullptr)), document.value());
  if (!state) return std::nullopt;
  return std::move(state).value();
}

// One flag for the whole process, on by default. The event handlers check it first; a direct call
// to save_main_window_state ignores it.
std::atomic<bool>& window_state_persistence() {
  static std::atomic<bool> flag{true};
  return flag;
}

std::optional<std::filesystem::path> window_state_path(const shell::AppHandle& app) {
  auto dir = app.paths().app_config_dir();
  if (!dir) return std::nullopt;
  return dir.value() / kWindowStateFileName;
}

// Pairs the outer position with the inner size, the same two that apply_window_state sets, so the
// frame isn't added to the size on each restart. Both must be readable; an unreadable maximized
// flag counts as false.
std::optional<MainWindowState> read_main_window_state(const shell::Window& window) {
  auto position = window.outer_position();
  if (!position) return std::nullopt;
  auto size = window.inner_size();
  if (!size) return std::nullopt;
  auto maximized = window.is_maximized();
  return MainWindowState{position.value().x, position.value().y, size.value().width, size.value().height,
                         maximized ? maximized.value() : false};
}

bool write_window_state_file(const std::filesystem::path& path, const MainWindowState& state) {
  std::error_code ignored;
  const std::filesystem::path folder = path.parent_path();
  // The error can be ignored: without a usable folder, creating the temporary file below fails and
  // ends the save.
  std::filesystem::create_directories(folder, ignored);
  // Written whole: a temporary file beside it, then renamed over it. What an interrupted write
  // left behind goes first.
  const std::string prefix = path.filename().string() + std::string(kWindowStateTempInfix);
  (void)shell::remove_stale_temp_files(folder, prefix);
  auto temp = shell::create_locked_temp_file(folder, prefix, 0666);
  if (!temp) return false;
  const std::string text = format_window_state(state);
  std::size_t written = 0;
  // write may take only part of the text. If 60 of 90 bytes go out, the next call starts at offset
  // 60 and asks for 30; an interrupted call is repeated without advancing.
  while (written < text.size()) {
    const ssize_t n = ::write(temp.value().fd(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the temporary file removes itself
    written += static_cast<std::size_t>(n);
  }
  std::error_code error;
  // Both names are in one folder, so the rename replaces the old file in one step, and a failure
  // up to here leaves that file as it was.
  std::filesystem::rename(temp.value().path(), path, error);
  if (error) return false;
  // Must follow the rename: until this call, an early return still removes the temporary file.
  temp.value().keep();
  return true;
}

// A missing state or one below either minimum is not written, and an earlier file stays in place.
bool save_main_window_state(const shell::AppHandle& app, const std::optional<MainWindowState>& state) {
  if (!state || state->width < kMinSavedWidth || state->height < kMinSavedHeight) return false;
  auto path = window_state_path(app);
  if (!path) return false;
  return write_window_state_file(*path, *state);
}

namespace {

// Rounds up, so a base of 801 at scale 1.25 gives 1001.25 and then 1002. Results beyond the 32-bit
// range are capped, because converting them would be undefined.
std::uint32_t scaled_minimum(std::uint32_t base, double scale) {
  double v = std::ceil(static_cast<double>(base) * scale);
  // Written as a negation so that NaN, which fails every ordered comparison, also ends here.
  if (!(v >= 0.0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// The monitor whose work area holds the saved corner (off screen when none does). Without a
// monitor list there is nothing to test against, and the geometry is taken as it is.
struct Placement {
  bool on_screen = true;
  std::optional<shell::Monitor> monitor;
};

Placement place_on_monitor(const shell::Window& window, const MainWindowState& state) {
  auto monitors = window.available_monitors();
  if (!monitors || monitors.value().empty()) return {};
  for (const auto& m : monitors.value()) {
    // 64-bit edges keep the sums from overflowing. The right and bottom edges are exclusive: with
    // left 0 and width 1920, x = 1919 matches and 1920 belongs to a neighbour starting there.
    const std::int64_t left = m.work_position.x, top = m.work_position.y;
    if (left <= state.x && state.x < left + m.work_size.width && top <= state.y && state.y < top + m.work_size.height) {
      return {true, m};
    }
  }
  return {false, std::nullopt};
}

// A saved size larger than the work area (another monitor, or a damaged file) would make a
// window the X server must back in full, and would be saved again at every start: shrink it to
// the work area, and move the corner back so the whole window stays on that monitor.
MainWindowState fit_into_work_area(MainWindowState state, const shell::Monitor& m) {
  state.width = std::min(state.width, m.work_size.width);
  state.height = std::min(state.height, m.work_size.height);
  const std::int64_t right = static_cast<std::int64_t>(m.work_position.x) + m.work_size.width;
  const std::int64_t bottom = static_cast<std::int64_t>(m.work_position.y) + m.work_size.height;
  // The size was reduced first, so the corner can't move past the left edge. In a work area from 0
  // to 1920, a window 800 wide at x = 1500 would end at 2300 and moves to 1120.
  if (state.x + static_cast<std::int64_t>(state.width) > right)
    state.x = static_cast<std::int32_t>(right - state.width);
  if (state.y + static_cast<std::int64_t>(state.height) > bottom) {
    state.y = static_cast<std::int32_t>(bottom - state.height);
  }
  return state;
}

}  // namespace

bool apply_window_state(shell::Window& window, const MainWindowState& state) {
  auto scale_read = window.scale_factor();
  double scale = scale_read ? scale_read.value() : 1.0;
  // An unreadable scale, one below 1 or NaN counts as 1, so the check below never falls under the
  // plain minimums.
  if (!(scale >= 1.0)) scale = 1.0;
  if (state.width < scaled_minimum(kMinSavedWidth, scale) || state.height < scaled_minimum(kMinSavedHeight, scale)) {
    return false;
  }
  const Placement placement = place_on_monitor(window, state);
  if (!placement.on_screen) return false;
  // Every refusal comes before this point and leaves the window unchanged. The window calls that
  // follow are attempts whose failures don't alter the result.
  const MainWindowState fitted = placement.monitor ? fit_into_work_area(state, *placement.monitor) : state;
  (void)window.set_inner_size(shell::Size{fitted.width, fitted.height});
  (void)window.set_outer_position(shell::Position{fitted.x, fitted.y});
  // Maximizing comes last, after the normal size and position have been set.
  if (fitted.maximized) (void)window.maximize();
  return true;
}

bool restore_main_window_state(const shell::AppHandle& app) {
  auto window = app.window(kMainWindowLabel);
  if (!window) return false;
  auto path = window_state_path(app);
  if (!path) return false;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  auto state = parse_window_state(text.str());
  if (!state) return false;
  return apply_window_state(*window, *state);
}

namespace {

// Applies the same size rule as save_main_window_state but takes a resolved path, which lets the
// installed handler save without an application handle.
bool save_state_to(const std::optional<std::filesystem::path>& path, const std::optional<MainWindowState>& state) {
  if (!state || state->width < kMinSavedWidth || state->height < kMinSavedHeight) return false;
  if (!path) return false;
  return write_window_state_file(*path, *state);
}

void handle_event(const std::optional<std::filesystem::path>& path, const std::optional<shell::Window>& window,
                  WindowStateSlot& slot, const shell::WindowEvent& event) {
  if (!window_state_persistence().load()) return;
  const bool moved_or_resized =
      std::holds_alternative<shell::WindowMoved>(event) || std::holds_alternative<shell::WindowResized>(event);
  const bool closing = std::holds_alternative<shell::WindowCloseRequested>(event);
  if (moved_or_resized) {
    // The window is read and the file written outside the lock, which covers only the slot. A
    // failed reading empties the slot and writes nothing, so a later close reads the window again.
    std::optional<MainWindowState> now = window ? read_main_window_state(*window) : std::nullopt;
    {
      std::lock_guard lock(slot.mutex);
      if (!slot.poisoned) slot.state = now;
    }
    save_state_to(path, now);
  } else if (closing) {
    std::optional<MainWindowState> last;
    {
      std::lock_guard lock(slot.mutex);
      if (!slot.poisoned) last = slot.state;
    }
    // Also reached when the slot is poisoned, since its state is then neither read nor updated.
    if (!last && window) last = read_main_window_state(*window);
    save_state_to(path, last);
  }
}

}  // namespace

void handle_main_window_event(const shell::AppHandle& app, WindowStateSlot& slot, const shell::WindowEvent& event) {
  handle_event(window_state_path(app), app.window(kMainWindowLabel), slot, event);
}

std::shared_ptr<WindowStateSlot> install_window_state_saver(const shell::AppHandle& app) {
  auto window = app.window(kMainWindowLabel);
  if (!window) return nullptr;
  auto slot = std::make_shared<WindowStateSlot>();
  // Seeds the slot, so a close without any earlier move or resize still has a state to write.
  slot->state = read_main_window_state(*window);
  // The window owns its handlers: hold it weakly, and the path rather than the application.
  std::weak_ptr<shell::WindowBackend> weak = window->backend();
  // The handler shares ownership of the slot, so it stays valid if the caller drops the returned
  // pointer. The path is fixed at installation. Once the backend is gone, current stays empty and
  // a close can write only the cached state.
  window->on_event([path = window_state_path(app), weak, slot](const shell::WindowEvent& event) {
    std::optional<shell::Window> current;
    if (auto backend = weak.lock()) current.emplace(std::move(backend));
    handle_event(path, current, *slot, event);
  });
  return slot;
}

}  // namespace murtavine::app::session
