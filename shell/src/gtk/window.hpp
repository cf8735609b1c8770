#pragma once
// A top-level GTK window holding one webview, as the shell's WindowBackend. Sizes and positions
// cross this interface in physical pixels; GTK speaks logical ones.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "murtavine/shell/window.hpp"

namespace murtavine::shell::gtk {

class GtkWindowBackend final : public WindowBackend, public std::enable_shared_from_this<GtkWindowBackend> {
 public:
  GtkWindowBackend(std::string label, GtkWindow* window, WebKitWebView* view)
      : label_(std::move(label)), window_(window), view_(view) {}

  std::string label() const override { return label_; }
  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }
  bool alive() const { return window_ != nullptr; }
  void mark_destroyed() {
    window_ = nullptr;
    view_ = nullptr;
  }
  int scale() const;

  Result<Position> outer_position() const override;
  Result<Size> inner_size() const override;
  Result<Size> outer_size() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_visible() const override;
  Result<double> scale_factor() const override;
  Result<std::vector<Monitor>> available_monitors() const override;
  Result<void> set_inner_size(Size s) override;
  Result<void> set_min_inner_size(Size s) override;
  Result<void> set_outer_position(Position p) override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> minimize() override;
  Result<void> unminimize() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> center() override;
  Result<void> start_dragging() override;
  Result<void> close() override;
  bool is_focused() const override;
  std::string title() const override;
  void on_event(std::function<void(const WindowEvent&)> handler) override { handlers_.push_back(std::move(handler)); }

  // 0 leaves that side without a minimum.
  void set_logical_minimum(int width, int height);
  void fire(const WindowEvent& e);
  // Connects the window's configure, close and focus signals to fire(); the backend must live
  // as long as the window.
  void connect_signals();

 private:
  static constexpr gint64 kSettleMicros = 2'000'000;
  static constexpr int kMaxSettleRetries = 3;
  struct WantedSize {
    int width;
    int height;
    gint64 until;
    int retries;
    bool reached;
  };
  struct Signals;

  template <class F>
  Result<void> act(F f);
  void settle_size(int width, int height);

  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  std::vector<std::function<void(const WindowEvent&)>> handlers_;
  std::optional<WantedSize> wanted_;
  int min_width_ = 0;  // logical pixels, 0 = none
  int min_height_ = 0;
  Position last_position_{};
  Size last_size_{};
};

}  // namespace murtavine::shell::gtk
