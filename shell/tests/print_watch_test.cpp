// The print window watch's decisions, on a scripted window.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <vector>

#include "murtavine/shell/print_windows.hpp"

namespace murtavine::shell {
namespace {

// The hooks capture this object by reference, so it must outlive each WatchHooks it hands out. The
// counters and sleeps record what the watch did, for the tests to compare.
struct ScriptedWindow {
  std::deque<std::optional<bool>> answers;  // one per focus query; empty: still unfocused
  int queries = 0;
  int closes = 0;
  std::vector<long> sleeps;  // milliseconds asked for
  WatchHooks hooks() {
    WatchHooks h;
    h.is_focused = [this]() -> std::optional<bool> {
      ++queries;
      // An exhausted script keeps answering unfocused, which lets a case run to the watch's limit.
      // A nullopt in the script stands for a window that no longer exists.
      if (answers.empty()) return false;
      auto a = answers.front();
      answers.pop_front();
      return a;
    };
    h.close = [this] { ++closes; };
    h.sleep = [this](std::chrono::milliseconds d) {
      sleeps.push_back(static_cast<long>(d.count()));
      // True means the sleep ran its full time; false tells the watch to stop.
      return true;
    };
    return h;
  }
};

// A focused answer closes the window after an unfocused one has been seen. So {false, true} closes
// at query 2, while 1200 true answers in a row end in gave_up with no close.
TEST(PrintWindowWatch, ClosesOnlyWhenTheFocusComesBack) {
  struct Case {
    const char* name;
    std::deque<std::optional<bool>> answers;
    WatchEnd end;
    int queries;
    int closes;
  } cases[] = {
      {"dialog takes the focus, then gives it back", {false, false, true}, WatchEnd::closed, 3, 1},
      {"focus back at the second poll", {false, true}, WatchEnd::closed, 2, 1},
      {"never loses the focus", std::deque<std::optional<bool>>(1200, true), WatchEnd::gave_up, 1200, 0},
      {"never gets it back", {}, WatchEnd::gave_up, 1200, 0},
      {"user closed the window", {false, std::nullopt}, WatchEnd::window_gone, 2, 0},
      {"closed at once", {std::nullopt}, WatchEnd::window_gone, 1, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedWindow w;
    w.answers = c.answers;
    EXPECT_EQ(watch_print_window(w.hooks()), c.end);
    EXPECT_EQ(w.queries, c.queries);
    EXPECT_EQ(w.closes, c.closes);
    // A poll sleeps 500 ms first; the close waits 250 ms more.
    ASSERT_FALSE(w.sleeps.empty());
    EXPECT_EQ(w.sleeps.front(), 500);
    if (c.closes) {
      EXPECT_EQ(w.sleeps.back(), 250);
    }
  }
}

TEST(PrintWindowWatch, StopsWhenItsSleepIsCut) {
  ScriptedWindow w;
  auto hooks = w.hooks();
  int sleeps = 0;
  // The first two sleeps return true and the third false. As a sleep precedes each query, two
  // queries have been made when the watch stops.
  hooks.sleep = [&](std::chrono::milliseconds) { return ++sleeps < 3; };
  EXPECT_EQ(watch_print_window(hooks), WatchEnd::stopped);
  EXPECT_EQ(w.queries, 2);
  EXPECT_EQ(w.closes, 0);
}

}  // namespace
}  // namespace murtavine::shell
