#include <gtest/gtest.h>

#include "murtavine/app/startup/startup.hpp"

namespace murtavine::app {
namespace {

// A window that records what it was asked, and can fail every request.
class RecordingWindow : public shell::WindowBackend {
 public:
  std::vector<std::string> calls;
  bool fail = false;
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
  void on_event(std::function<void(const shell::WindowEvent&)>) override {}

 private:
  shell::Result<void> record(std::string what) {
    calls.push_back(std::move(what));
    if (fail) return shell::Failure{"refused"};
    return {};
  }
};

struct Fixture {
  std::shared_ptr<shell::HeadlessApp> app = std::make_shared<shell::HeadlessApp>(
      std::make_shared<shell::ThreadRuntime>([](std::function<void()> f) { f(); }), shell::Paths("test"));
  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
  shell::AppHandle handle{app};
  Fixture() { app->add_window(shell::Window(window)); }
  int focus_count() const {
    return static_cast<int>(std::count(window->calls.begin(), window->calls.end(), "set_focus"));
  }
};

TEST(DeepLink, PayloadsThatBringTheWindowForward) {
  struct Case {
    const char* payload;
    int focused;
  };
  const Case cases[] = {
      {R"(["murtavine://integrations/google/connected"])", 1},
      {R"(["murtavine://integrations/google/connected", "murtavine://integrations/google/connected"])", 1},
      {R"(["MURTAVINE://integrations/google/connected"])", 1},
      {R"(["murtavine://other", "murtavine://integrations/google/connected"])", 1},
      {R"(["murtavine://integrations/google/connected/"])", 0},
      {R"(["murtavine://integrations/google/connected?x=1"])", 0},
      {R"(["murtavine://integrations/google/connected#f"])", 0},
      {R"("murtavine://integrations/google/connected")", 0},       // not a list
      {R"(["murtavine://integrations/google/connected", 5])", 0},  // an element that is no URL
      {R"(["not a url", "murtavine://integrations/google/connected"])", 0},
      {"garbage", 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    handle_deep_link(f.handle, c.payload);
    EXPECT_EQ(f.focus_count(), c.focused) << c.payload;
  }
}

TEST(DeepLink, SetupInstallsTheListener) {
  Fixture f;
  setup_app(f.handle);
  f.app->deliver_deep_link(R"(["murtavine://integrations/google/connected"])");
  EXPECT_EQ(f.focus_count(), 1);
}

TEST(FocusMainWindow, AsksAllThreeStepsEvenWhenTheyFail) {
  Fixture f;
  f.window->fail = true;
  focus_main_window(f.handle);
  EXPECT_EQ(f.window->calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));

  auto empty = std::make_shared<shell::HeadlessApp>(
      std::make_shared<shell::ThreadRuntime>([](std::function<void()> fn) { fn(); }), shell::Paths("test"));
  focus_main_window(shell::AppHandle(empty));  // no window: nothing happens, nothing fails
}

}  // namespace
}  // namespace murtavine::app
