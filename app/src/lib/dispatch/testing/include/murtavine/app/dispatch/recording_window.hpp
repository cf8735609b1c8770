/*
 * Stands in for a real window so tests can check which changes were asked for and how a refusal is
 * handled. The changing methods go through record(), which logs the method's name and looks it up
 * in the failing set under one mutex. Queries return fixed values and take nothing from the log,
 * so after hide() or maximize() the window still reports itself visible and not maximized.
 */
#pragma once
// A main window for tests that records, in order, the requests that change it. A request named
// in `failing` fails after being recorded. Calls may come from any thread.
#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "murtavine/shell/window.hpp"

namespace murtavine::app::dispatch::testing {

class RecordingWindow final : public shell::WindowBackend {
 public:
  // Entries are method names as passed to record(): with {"show"}, show() returns a Failure while
  // hide() still succeeds. The empty default refuses nothing.
  explicit RecordingWindow(std::set<std::string> failing = {}) : failing_(std::move(failing)) {}

  // Returns a copy taken under the lock, so a test can walk it while other threads go on
  // recording.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int count(const std::string& what) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), what));
  }
  // Replaces the whole set instead of adding to it, so an empty set lets later requests succeed
  // again. The log is kept.
  void fail(std::set<std::string> failing) {
    std::lock_guard lock(mutex_);
    failing_ = std::move(failing);
  }

  std::string label() const override { return "main"; }
  shell::Result<shell::Position> outer_position() const override { return shell::Position{}; }
  shell::Result<shell::Size> inner_size() const override { return shell::Size{1100, 760}; }
  shell::Result<shell::Size> outer_size() const override { return shell::Size{1100, 760}; }
  shell::Result<bool> is_maximized() const override { return false; }
  shell::Result<bool> is_minimized() const override { return false; }
  shell::Result<bool> is_visible() const override { return true; }
  shell::Result<double> scale_factor() const override { return 1.0; }
  shell::Result<std::vector<shell::Monitor>> available_monitors() const override {
    return std::vector<shell::Monitor>{};
  }
  // The arguments of the setters are dropped: the log shows that a size was set, not which one,
  // and inner_size() stays 1100 by 760.
  shell::Result<void> set_inner_size(shell::Size) override { return record("set_inner_size"); }
  shell::Result<void> set_min_inner_size(shell::Size) override { return record("set_min_inner_size"); }
  shell::Result<void> set_outer_position(shell::Position) override { return record("set_outer_position"); }
  shell::Result<void> maximize() override { return record("maximize"); }
  shell::Result<void> unmaximize() override { return record("unmaximize"); }
  shell::Result<void> minimize() override { return record("minimize"); }
  shell::Result<void> unminimize() override { return record("unminimize"); }
  shell::Result<void> show() override { return record("show"); }
  shell::Result<void> hide() override { return record("hide"); }
  shell::Result<void> set_focus() override { return record("set_focus"); }
  shell::Result<void> center() override { return record("center"); }
  shell::Result<void> start_dragging() override { return record("start_dragging"); }
  shell::Result<void> close() override { return record("close"); }
  bool is_focused() const override { return false; }
  std::string title() const override { return "Murtavine"; }
  // The handler is discarded, so no window event ever reaches it.
  void on_event(std::function<void(const shell::WindowEvent&)>) override {}

 private:
  shell::Result<void> record(std::string what) {
    std::lock_guard lock(mutex_);
    // Looked up before the push below, which moves `what` away.
    const bool refused = failing_.count(what) > 0;
    calls_.push_back(std::move(what));
    if (refused) return shell::Failure{"refused"};
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::set<std::string> failing_;
};

}  // namespace murtavine::app::dispatch::testing
