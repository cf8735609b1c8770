/*
 * Checks which deep-link payloads bring the window forward, by counting set_focus calls on a
 * recording window inside a headless app. One test hands payloads straight to handle_deep_link,
 * one sends a link through the app after setup_app has run, and the last calls focus_main_window
 * directly, first with a window whose steps fail and then with no window.
 */
#include <gtest/gtest.h>

#include "murtavine/app/dispatch/recording_window.hpp"
#include "murtavine/app/startup/startup.hpp"

namespace murtavine::app::startup {
namespace {

using dispatch::testing::RecordingWindow;

struct Fixture {
  // The runner calls the function it is given on the spot, so that work is finished when the
  // runner returns.
  std::shared_ptr<shell::HeadlessApp> app = std::make_shared<shell::HeadlessApp>(
      std::make_shared<shell::ThreadRuntime>([](const std::function<void()>& f) { f(); }), shell::Paths("test"));
  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
  // Must stay below app: members are initialised in declaration order, and this one is built from
  // app.
  shell::AppHandle handle{app};
  Fixture() { app->add_window(shell::Window(window)); }
  int focus_count() const { return window->count("set_focus"); }
};

TEST(DeepLink, PayloadsThatBringTheWindowForward) {
  struct Case {
    const char* payload;
    int focused;
  };
  // Two matching links still focus once, and the scheme's case does not matter, but a trailing
  // slash, query or fragment spoils the match. One bad element rejects the whole list, even after
  // a good link.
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
    // A new fixture for each case, so focus counts do not add up across payloads.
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
  f.window->fail({"unminimize", "show", "set_focus"});
  focus_main_window(f.handle);
  EXPECT_EQ(f.window->calls(), (std::vector<std::string>{"unminimize", "show", "set_focus"}));

  auto empty = std::make_shared<shell::HeadlessApp>(
      std::make_shared<shell::ThreadRuntime>([](const std::function<void()>& fn) { fn(); }), shell::Paths("test"));
  focus_main_window(shell::AppHandle(empty));  // no window: nothing happens, nothing fails
}

}  // namespace
}  // namespace murtavine::app::startup
