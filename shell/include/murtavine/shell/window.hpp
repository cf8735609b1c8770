/*
 * Splits a window into an abstract backend and a small value type that forwards to it. A Window
 * holds a shared pointer to a WindowBackend, so each copy of the handle drives the same real
 * window, and each call is a direct virtual call with no state or check in between. Operations
 * that can fail return a Result, while events travel the other way: a handler given to on_event
 * receives a WindowEvent variant and picks out the alternative it cares about.
 */
#pragma once
// Windows by label. Geometry is in PHYSICAL pixels (logical pixels times the scale factor).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "murtavine/shell/result.hpp"

namespace murtavine::shell {

struct Position {
  int32_t x = 0, y = 0;
  bool operator==(const Position&) const = default;
};
struct Size {
  uint32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
// The full area and the work area are both kept, so code that places a window can avoid panels
// while code that matches a window to a monitor can still use the full rectangle.
struct Monitor {
  Position position;
  Size size;
  Position work_position;  // the monitor's area less panels and task bars
  Size work_size;
  double scale_factor = 1.0;
};

struct WindowMoved {
  Position position;
};
struct WindowResized {
  Size size;
};
// This and WindowDestroyed carry no data; the type held by the variant is the whole message. A
// close request is a separate alternative from the destruction itself, so a handler must not treat
// the two as one.
struct WindowCloseRequested {};
struct WindowDestroyed {};
struct WindowFocused {
  bool focused = false;
};
using WindowEvent = std::variant<WindowMoved, WindowResized, WindowCloseRequested, WindowDestroyed, WindowFocused>;

// What a window does. The GTK backend implements it; tests may implement it with fakes.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual std::string label() const = 0;
  virtual Result<Position> outer_position() const = 0;
  virtual Result<Size> inner_size() const = 0;
  virtual Result<Size> outer_size() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<std::vector<Monitor>> available_monitors() const = 0;
  virtual Result<void> set_inner_size(Size) = 0;
  virtual Result<void> set_min_inner_size(Size) = 0;  // Size{0,0} clears the minimum
  virtual Result<void> set_outer_position(Position) = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> center() = 0;
  virtual Result<void> start_dragging() = 0;
  virtual Result<void> close() = 0;
  // Focus, like label() and title(), is returned as a plain value, so an implementation has no way
  // to report a failure here and must settle on some answer.
  virtual bool is_focused() const = 0;
  virtual std::string title() const = 0;
  // Handlers run on the main thread, in the order they were added.
  virtual void on_event(std::function<void(const WindowEvent&)> handler) = 0;
};

// A cheap, copyable handle; operations must be called on the main thread (or via post_main).
class Window {
 public:
  // The backend must not be null: the forwarding methods dereference it without a check.
  explicit Window(std::shared_ptr<WindowBackend> backend) : b_(std::move(backend)) {}

  std::string label() const { return b_->label(); }
  Result<Position> outer_position() const { return b_->outer_position(); }
  Result<Size> inner_size() const { return b_->inner_size(); }
  Result<Size> outer_size() const { return b_->outer_size(); }
  Result<bool> is_maximized() const { return b_->is_maximized(); }
  Result<bool> is_minimized() const { return b_->is_minimized(); }
  Result<bool> is_visible() const { return b_->is_visible(); }
  Result<double> scale_factor() const { return b_->scale_factor(); }
  Result<std::vector<Monitor>> available_monitors() const { return b_->available_monitors(); }
  Result<void> set_inner_size(Size s) { return b_->set_inner_size(s); }
  Result<void> set_min_inner_size(Size s) { return b_->set_min_inner_size(s); }
  Result<void> set_outer_position(Position p) { return b_->set_outer_position(p); }
  Result<void> maximize() { return b_->maximize(); }
  Result<void> unmaximize() { return b_->unmaximize(); }
  Result<void> minimize() { return b_->minimize(); }
  Result<void> unminimize() { return b_->unminimize(); }
  Result<void> show() { return b_->show(); }
  Result<void> hide() { return b_->hide(); }
  Result<void> set_focus() { return b_->set_focus(); }
  Result<void> center() { return b_->center(); }
  Result<void> start_dragging() { return b_->start_dragging(); }
  Result<void> close() { return b_->close(); }
  bool is_focused() const { return b_->is_focused(); }
  std::string title() const { return b_->title(); }
  void on_event(std::function<void(const WindowEvent&)> handler) { b_->on_event(std::move(handler)); }

  // Returns a reference to the handle's own pointer, so it is valid only as long as this Window
  // is. Copy the shared_ptr to keep the backend beyond that.
  const std::shared_ptr<WindowBackend>& backend() const { return b_; }

 private:
  std::shared_ptr<WindowBackend> b_;
};

}  // namespace murtavine::shell
