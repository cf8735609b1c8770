/*
 * Carries out the shell's window calls on a GtkWindow and turns its signals into WindowEvents for
 * the registered handlers. Pixel values are divided by scale() on the way in and multiplied by it
 * on the way out. After set_inner_size() has recorded a wanted size, each configure signal hands
 * the current size to settle_size(), which may ask for the wanted one again from the main loop.
 * The setters and that retry share wanted_ and the minimum sides, which are kept in logical
 * pixels.
 */
#include "gtk/window.hpp"

#include <algorithm>

#include "gtk/main_loop.hpp"
#include "murtavine/shell/main_thread.hpp"

namespace murtavine::shell::gtk {

// Falls back to 1 without a window, so callers can divide by the result in every state.
int GtkWindowBackend::scale() const { return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1; }

// Shared path of the simple window requests: f runs on the main thread and only with a non-null
// window. Success means that the request was made; the window manager may carry it out later.
template <class F>
Result<void> GtkWindowBackend::act(F f) {
  assert_main_thread();
  if (!window_) return Failure{"window closed"};
  f(window_);
  return {};
}

Result<Position> GtkWindowBackend::outer_position() const {
  if (!window_) return Failure{"window closed"};
  gint x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return Position{x * scale(), y * scale()};
}

Result<Size> GtkWindowBackend::inner_size() const {
  if (!window_) return Failure{"window closed"};
  gint w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return Size{static_cast<uint32_t>(w * scale()), static_cast<uint32_t>(h * scale())};
}

Result<Size> GtkWindowBackend::outer_size() const {
  if (!window_) return Failure{"window closed"};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // Before the window is realized there is no GdkWindow and so no frame to measure; the inner size
  // stands in.
  if (!gdk) return inner_size();
  GdkRectangle r{};
  gdk_window_get_frame_extents(gdk, &r);
  return Size{static_cast<uint32_t>(r.width * scale()), static_cast<uint32_t>(r.height * scale())};
}

Result<bool> GtkWindowBackend::is_maximized() const {
  if (!window_) return Failure{"window closed"};
  return static_cast<bool>(gtk_window_is_maximized(window_));
}

Result<bool> GtkWindowBackend::is_minimized() const {
  if (!window_) return Failure{"window closed"};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // An unrealized window has no GdkWindow and counts as not minimized.
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkWindowBackend::is_visible() const {
  if (!window_) return Failure{"window closed"};
  return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
}

Result<double> GtkWindowBackend::scale_factor() const {
  if (!window_) return Failure{"window closed"};
  return static_cast<double>(scale());
}

Result<std::vector<Monitor>> GtkWindowBackend::available_monitors() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return Failure{"no display"};
  std::vector<Monitor> out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    // Each monitor is converted with its own scale, not the window's: a logical width of 1920 at
    // scale 2 is reported as 3840.
    const int s = gdk_monitor_get_scale_factor(m);
    GdkRectangle g{}, w{};
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &w);
    out.push_back(Monitor{{g.x * s, g.y * s},
                          {static_cast<uint32_t>(g.width * s), static_cast<uint32_t>(g.height * s)},
                          {w.x * s, w.y * s},
                          {static_cast<uint32_t>(w.width * s), static_cast<uint32_t>(w.height * s)},
                          static_cast<double>(s)});
  }
  return out;
}

Result<void> GtkWindowBackend::set_inner_size(Size s) {
  assert_main_thread();
  if (!window_) return Failure{"window closed"};
  // A zero side is refused, while a tiny one is raised to one logical pixel: 1 at scale 2 divides
  // to 0 and becomes 1. Odd sizes round down, so 1601 at scale 2 asks for 800.
  if (s.width == 0 || s.height == 0) return Failure{"invalid window size"};
  const int width = std::max(1, static_cast<int>(s.width) / scale());
  const int height = std::max(1, static_cast<int>(s.height) / scale());
  // Recorded before the resize, so that the configure signals it causes find the new target.
  // Replacing the whole record also restarts the time limit and the retry count.
  wanted_ = WantedSize{width, height, g_get_monotonic_time() + kSettleMicros, 0, false};
  gtk_window_resize(window_, width, height);
  return {};
}

// GTK counts one configure notification per size request. When a size request from a new
// minimum and this resize are both in flight, a notification the window manager sends on its
// own can make GTK fall back to the older size right after the new one was reached. For a
// short while after a resize, a size that strays from the reached one asks for it again.
void GtkWindowBackend::settle_size(int width, int height) {
  // Both sides are logical pixels, as in wanted_. With 800x600 wanted and a minimum of 1000x0, the
  // size to reach is 1000x600.
  if (!wanted_ || !window_) return;
  if (g_get_monotonic_time() > wanted_->until) {
    wanted_.reset();
    return;
  }
  // The window stops at its minimum: a size below it is reached at the minimum.
  const int want_width = std::max(wanted_->width, min_width_), want_height = std::max(wanted_->height, min_height_);
  if (width == want_width && height == want_height) {
    wanted_->reached = true;
    return;
  }
  // Until the target has been reached once, other sizes are just steps on the way and need no
  // retry. A maximized window differs from the target rightly, and the retry limit keeps this from
  // contending with the window manager without end.
  if (!wanted_->reached || wanted_->retries >= kMaxSettleRetries || gtk_window_is_maximized(window_)) return;
  ++wanted_->retries;
  // The retry runs in a later turn of the main loop, when the backend may be gone. The weak
  // pointer does not prolong its life, and the window and wanted_ are checked again because either
  // may have been cleared meanwhile.
  std::weak_ptr<GtkWindowBackend> weak = weak_from_this();
  post_to_main_loop([weak] {
    auto self = weak.lock();
    if (!self || !self->window_ || !self->wanted_) return;
    // GTK believes its request was answered and would not send it again: ask the window
    // manager directly. The X window may be larger than the inner area (client-side frame).
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(self->window_));
    if (!gdk) return;
    gint inner_width = 0, inner_height = 0;
    gtk_window_get_size(self->window_, &inner_width, &inner_height);
    // With a GdkWindow 852 wide around an inner width of 800, the frame takes 52, so reaching 800
    // means asking for 852.
    const int extra_width = std::max(0, gdk_window_get_width(gdk) - inner_width);
    const int extra_height = std::max(0, gdk_window_get_height(gdk) - inner_height);
    gdk_window_resize(gdk, std::max(self->wanted_->width, self->min_width_) + extra_width,
                      std::max(self->wanted_->height, self->min_height_) + extra_height);
  });
}

Result<void> GtkWindowBackend::set_min_inner_size(Size s) {
  assert_main_thread();
  if (!window_) return Failure{"window closed"};
  // The content's size request is the window's minimum inner size.
  set_logical_minimum(static_cast<int>(s.width) / scale(), static_cast<int>(s.height) / scale());
  return {};
}

// Takes logical pixels; GTK reads -1 as no request for that side, hence the mapping from 0. The
// values are also stored because settle_size() needs them to tell which size the window can reach.
// view_ must still be set: set_min_inner_size() tests window_, which mark_destroyed() clears
// together with view_.
void GtkWindowBackend::set_logical_minimum(int width, int height) {
  min_width_ = width;
  min_height_ = height;
  gtk_widget_set_size_request(GTK_WIDGET(view_), width ? width : -1, height ? height : -1);
}

Result<void> GtkWindowBackend::set_outer_position(Position p) {
  assert_main_thread();
  if (!window_) return Failure{"window closed"};
  gtk_window_move(window_, p.x / scale(), p.y / scale());
  return {};
}

Result<void> GtkWindowBackend::maximize() {
  return act([](GtkWindow* w) { gtk_window_maximize(w); });
}
Result<void> GtkWindowBackend::unmaximize() {
  return act([](GtkWindow* w) { gtk_window_unmaximize(w); });
}
Result<void> GtkWindowBackend::minimize() {
  return act([](GtkWindow* w) { gtk_window_iconify(w); });
}
Result<void> GtkWindowBackend::unminimize() {
  return act([](GtkWindow* w) { gtk_window_deiconify(w); });
}
Result<void> GtkWindowBackend::show() {
  return act([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}
Result<void> GtkWindowBackend::hide() {
  return act([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}
Result<void> GtkWindowBackend::set_focus() {
  // The time of the event being handled goes along so that the window manager can judge whether
  // the focus request follows from user input.
  return act([](GtkWindow* w) { gtk_window_present_with_time(w, gtk_get_current_event_time()); });
}

Result<void> GtkWindowBackend::center() {
  return act([](GtkWindow* w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // An unrealized window is not on a monitor yet, so the primary one is used. If there is none
    // either, the window stays where it is and the call still succeeds.
    GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (!m) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(m, &area);
    gint width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    // Work area and window size are both logical here, so no scaling is needed: an 800 wide window
    // in an area starting at 0 and 1920 wide goes to x = 560.
    gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  });
}

Result<void> GtkWindowBackend::start_dragging() {
  assert_main_thread();
  if (!window_) return Failure{"window closed"};
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return Failure{"no pointer to drag with"};
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The window manager takes over the move from here, as if button 1 had been pressed at the
  // pointer. The position is already in GDK's root coordinates and must not be scaled.
  gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
  return {};
}

Result<void> GtkWindowBackend::close() {
  // Takes the same route as the title bar's close button: GTK emits delete-event, so handlers
  // still get WindowCloseRequested.
  return act([](GtkWindow* w) { gtk_window_close(w); });
}

bool GtkWindowBackend::is_focused() const { return window_ && gtk_window_is_active(window_); }

std::string GtkWindowBackend::title() const {
  const char* t = window_ ? gtk_window_get_title(window_) : nullptr;
  return t ? t : "";
}

void GtkWindowBackend::fire(const WindowEvent& e) {
  // Adding to handlers_ during the loop could reallocate it and invalidate the iteration. With the
  // copy, a handler added during an event is first called for the next one.
  auto handlers = handlers_;  // a handler may add another
  for (auto& h : handlers) h(e);
}

// Nested in the class so that the C-style callbacks can reach its private members. The user data
// is the raw backend pointer given in connect_signals().
struct GtkWindowBackend::Signals {
  static gboolean configure(GtkWidget*, GdkEventConfigure*, gpointer window) {
    auto* w = static_cast<GtkWindowBackend*>(window);
    auto pos = w->outer_position();
    auto size = w->inner_size();
    // inner_size() multiplied by the scale, so dividing gives back the logical size that
    // settle_size() compares.
    if (size)
      w->settle_size(static_cast<int>(size.value().width) / w->scale(),
                     static_cast<int>(size.value().height) / w->scale());
    // GTK sends configure for moves and resizes alike, so each part is compared with the last
    // reported value and an unchanged one fires nothing. The new value is stored before firing, so
    // a configure signal that arrives while a handler runs does not report it twice.
    if (pos && !(pos.value() == w->last_position_)) {
      w->last_position_ = pos.value();
      w->fire(WindowMoved{pos.value()});
    }
    if (size && !(size.value() == w->last_size_)) {
      w->last_size_ = size.value();
      w->fire(WindowResized{size.value()});
    }
    // FALSE lets GTK's own configure handling run, which its size tracking depends on.
    return FALSE;
  }
  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer window) {
    static_cast<GtkWindowBackend*>(window)->fire(WindowCloseRequested{});
    return FALSE;  // closing goes on
  }
  static gboolean focus_in(GtkWidget*, GdkEventFocus*, gpointer window) {
    static_cast<GtkWindowBackend*>(window)->fire(WindowFocused{true});
    return FALSE;
  }
  static gboolean focus_out(GtkWidget*, GdkEventFocus*, gpointer window) {
    static_cast<GtkWindowBackend*>(window)->fire(WindowFocused{false});
    return FALSE;
  }
};

void GtkWindowBackend::connect_signals() {
  g_signal_connect(window_, "configure-event", G_CALLBACK(Signals::configure), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(Signals::delete_event), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(Signals::focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(Signals::focus_out), this);
}

}  // namespace murtavine::shell::gtk
