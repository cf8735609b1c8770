// Window geometry: the file form, strict reading, restore rules and the event saver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <set>

#include "murtavine/app/dispatch/testing.hpp"
#include "murtavine/app/session/window_state.hpp"

namespace murtavine::app::session {
namespace {

using nlohmann::json;
using shell::Failure;
using shell::Monitor;
using shell::Position;
using shell::Size;
namespace fs = std::filesystem;

// A window whose geometry the test sets; it records what was applied, in order.
class FakeWindow final : public shell::WindowBackend {
 public:
  // The starting geometry lies above the 900 x 640 minimum, so a save succeeds before a test
  // changes anything.
  Position position{100, 50};
  Size size{1200, 800};
  bool maximized = false;
  shell::Result<double> scale = 1.0;
  // An empty list is a successful answer, unlike a Failure. Restore leaves the corner untested in
  // both cases.
  shell::Result<std::vector<Monitor>> monitors = std::vector<Monitor>{};
  // Makes outer_position fail while the sizes stay readable, which is enough for the saver to
  // treat the whole geometry as unreadable.
  bool position_fails = false;
  // Holds size, position and maximize calls. The other setters succeed without leaving an entry,
  // so an empty list does not prove that they were not called.
  std::vector<std::string> applied;
  std::vector<std::function<void(const shell::WindowEvent&)>> handlers;

  // Runs the handlers before it returns, so a test can check the slot and the file right away. It
  // does not change the geometry: set position or size first, then fire the event.
  void fire(const shell::WindowEvent& e) {
    for (auto& h : handlers) h(e);
  }

  std::string label() const override { return "main"; }
  shell::Result<Position> outer_position() const override {
    if (position_fails) return Failure{"no position"};
    return position;
  }
  shell::Result<Size> inner_size() const override { return size; }
  shell::Result<Size> outer_size() const override { return size; }
  shell::Result<bool> is_maximized() const override { return maximized; }
  shell::Result<bool> is_minimized() const override { return false; }
  shell::Result<bool> is_visible() const override { return true; }
  shell::Result<double> scale_factor() const override { return scale; }
  shell::Result<std::vector<Monitor>> available_monitors() const override { return monitors; }
  shell::Result<void> set_inner_size(Size s) override {
    applied.push_back("size " + std::to_string(s.width) + "x" + std::to_string(s.height));
    // The setters write back into the fields that the getters read, so a save after a restore sees
    // the geometry that was applied.
    size = s;
    return {};
  }
  shell::Result<void> set_min_inner_size(Size) override { return {}; }
  shell::Result<void> set_outer_position(Position p) override {
    applied.push_back("position " + std::to_string(p.x) + "," + std::to_string(p.y));
    position = p;
    return {};
  }
  shell::Result<void> maximize() override {
    applied.emplace_back("maximize");
    maximized = true;
    return {};
  }
  shell::Result<void> unmaximize() override { return {}; }
  shell::Result<void> minimize() override { return {}; }
  shell::Result<void> unminimize() override { return {}; }
  shell::Result<void> show() override { return {}; }
  shell::Result<void> hide() override { return {}; }
  shell::Result<void> set_focus() override { return {}; }
  shell::Result<void> center() override { return {}; }
  shell::Result<void> start_dragging() override { return {}; }
  shell::Result<void> close() override { return {}; }
  bool is_focused() const override { return true; }
  std::string title() const override { return "Murtavine"; }
  void on_event(std::function<void(const shell::WindowEvent&)> handler) override {
    handlers.push_back(std::move(handler));
  }
};

// Makes the full height 40 more than the work height, with both areas starting at the same corner:
// monitor(0, 0, 1920, 1040) is a 1920 x 1080 screen. The gap lets a test show that restore goes by
// the work area and not by the screen.
Monitor monitor(int x, int y, unsigned w, unsigned h) {
  Monitor m;
  m.position = {x, y};
  m.size = {w, h + 40};
  m.work_position = {x, y};
  m.work_size = {w, h};
  return m;
}

// A configuration folder of this test, through XDG_CONFIG_HOME.
class WindowStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run at the same time out of each
    // other's folders.
    home_ = fs::temp_directory_path() / ("murtavine-ws-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a folder left by an aborted run is removed first.
    fs::remove_all(home_);
    fs::create_directories(home_);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. An empty optional
    // records that the variable was not set, and TearDown then unsets it instead of leaving an
    // empty string.
    if (old) saved_ = old;
    ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    // The flag is shared by the whole process and one test turns it off, so it is set again both
    // before and after each test.
    window_state_persistence().store(true);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(home_);
    window_state_persistence().store(true);
  }
  // The path the code under test has to arrive at by itself from XDG_CONFIG_HOME; a different
  // folder or file name there breaks nearly every test of this fixture.
  fs::path file() const { return home_ / "com.murtavine.test" / "window-state.json"; }
  // Gives nullopt for a file that cannot be opened, which keeps "never written" apart from
  // "written but empty".
  std::optional<std::string> file_text() const {
    std::ifstream in(file(), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write_file(const std::string& text) const {
    fs::create_directories(file().parent_path());
    // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
    // file closed before the code under test opens it.
    std::ofstream(file(), std::ios::binary) << text;
  }
  // The test keeps a pointer to the same object that the app's window wraps, so it can change the
  // geometry after registration. A test for a missing main window leaves this call out.
  std::shared_ptr<FakeWindow> add_main(dispatch::testing::TestApp& t) {
    auto w = std::make_shared<FakeWindow>();
    t.headless->add_window(shell::Window(w));
    return w;
  }

  fs::path home_;
  std::optional<std::string> saved_;
};

TEST(WindowStateFile, WrittenFormIsExact) {
  // The width is the largest unsigned 32-bit value and must not turn negative. No newline follows
  // the closing brace.
  EXPECT_EQ(format_window_state({-1920, 0, 4294967295u, 640, true}),
            "{\n  \"x\": -1920,\n  \"y\": 0,\n  \"width\": 4294967295,\n  \"height\": 640,\n  \"maximized\": true\n}");
}

// Key order, outer whitespace and unknown keys do not matter, and an array of exactly five values
// is read by position. Missing or repeated keys, trailing text and wrong types give nullopt, not a
// default. Ranges are exact: x 2147483648 is one above the signed 32-bit maximum, height
// 4294967296 one above the unsigned one. The width 1000.0 is refused although its value is whole.
TEST(WindowStateFile, StrictReading) {
  const std::pair<const char*, std::optional<MainWindowState>> cases[] = {
      {R"({"x":1,"y":2,"width":1000,"height":700,"maximized":false})", MainWindowState{1, 2, 1000, 700, false}},
      {" \n{\"maximized\":true,\"height\":700,\"width\":1000,\"y\":-2,\"x\":-1} \n",
       MainWindowState{-1, -2, 1000, 700, true}},
      {R"({"x":1,"y":2,"width":1000,"height":700,"maximized":false,"monitor":"A"})",
       MainWindowState{1, 2, 1000, 700, false}},
      {"[1, 2, 1000, 700, true]", MainWindowState{1, 2, 1000, 700, true}},
      {R"({"x":1,"y":2,"width":1000,"height":700})", std::nullopt},
      {R"({"x":1,"x":1,"y":2,"width":1000,"height":700,"maximized":false})", std::nullopt},
      {R"({"x":1,"y":2,"width":1000,"height":700,"maximized":false} {})", std::nullopt},
      {"[1, 2, 1000, 700]", std::nullopt},
      {"[1, 2, 1000, 700, true, 0]", std::nullopt},
      {R"({"x":2147483648,"y":2,"width":1000,"height":700,"maximized":false})", std::nullopt},
      {R"({"x":1,"y":2,"width":-1000,"height":700,"maximized":false})", std::nullopt},
      {R"({"x":1,"y":2,"width":1000.0,"height":700,"maximized":false})", std::nullopt},
      {R"({"x":1,"y":2,"width":1000,"height":700,"maximized":1})", std::nullopt},
      {R"({"x":1,"y":2,"width":1000,"height":4294967296,"maximized":false})", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_window_state(text), expected) << text;
  // What we write we read back.
  MainWindowState s{-5, 7, 1400, 900, true};
  EXPECT_EQ(parse_window_state(format_window_state(s)), s);
}

TEST_F(WindowStateTest, SaveWritesWholeFilesAboveTheMinimum) {
  dispatch::testing::TestApp t;
  EXPECT_FALSE(save_main_window_state(t.app, std::nullopt));
  // The minimum counts for each side separately and is inclusive: 899 wide or 639 high is refused,
  // while exactly 900 x 640 is written below.
  EXPECT_FALSE(save_main_window_state(t.app, MainWindowState{0, 0, 899, 700, false}));
  EXPECT_FALSE(save_main_window_state(t.app, MainWindowState{0, 0, 1000, 639, false}));
  // A refused save must not leave an empty file either, since a later restore would find it.
  EXPECT_FALSE(file_text());
  ASSERT_TRUE(save_main_window_state(t.app, MainWindowState{3, 4, 900, 640, false}));
  EXPECT_EQ(file_text(), format_window_state({3, 4, 900, 640, false}));
  ASSERT_TRUE(save_main_window_state(t.app, MainWindowState{5, 6, 1000, 700, true}));
  EXPECT_EQ(file_text(), format_window_state({5, 6, 1000, 700, true}));
  // Only the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator{}), 1);
  // A folder that cannot be created: the save fails quietly.
  fs::remove_all(file().parent_path());
  std::ofstream(file().parent_path()) << "a file in the way";
  EXPECT_FALSE(save_main_window_state(t.app, MainWindowState{5, 6, 1000, 700, true}));
}

// What interrupted writes left behind goes at the next write, unless a live writer holds it or
// it is too young to tell; a planted link at a temporary name is never written through.
TEST_F(WindowStateTest, WritesRemoveStaleTemporaryFilesAndFollowNoLinks) {
  dispatch::testing::TestApp t;
  const fs::path folder = file().parent_path();
  fs::create_directories(folder);
  // Puts a file beside the real one and, if old is set, dates it back two hours, which has to
  // exceed the age at which the cleanup dares to delete.
  const auto plant = [&](const std::string& name, bool old) {
    std::ofstream(folder / name) << "{";
    if (old) fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(2));
    return folder / name;
  };
  // Digits and letters after "tmp-" both count as leftovers of this file, so these two have to go.
  plant("window-state.json.tmp-4242", true);
  plant("window-state.json.tmp-Zq81xk", true);
  plant("window-state.json.tmp-young", false);
  const auto held = plant("window-state.json.tmp-held", true);
  // Old as well, but it belongs to other.json, so the cleanup must leave it alone.
  plant("other.json.tmp-1", true);
  // Held the way a running writer holds its file.
  const int held_fd = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(held_fd, 0);
  // flock belongs to the open file description, so a second open of the same file conflicts with
  // it even inside one process. That is what lets the test play the other writer itself.
  ASSERT_EQ(::flock(held_fd, LOCK_EX), 0);
  // A link where the old naming would have put this process's temporary file.
  const fs::path victim = home_ / "victim.txt";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, folder / ("window-state.json.tmp-" + std::to_string(::getpid())));
  // This ages the target, not the link. A cleanup that followed the link to judge its age would
  // see an old file, yet the link has to stay and the target has to keep its text.
  fs::last_write_time(victim, fs::file_time_type::clock::now() - std::chrono::hours(2));

  ASSERT_TRUE(save_main_window_state(t.app, MainWindowState{5, 6, 1000, 700, false}));
  ::close(held_fd);

  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
  // Just the two old, unlocked files are gone. The young, the locked, the linked and the foreign
  // one stay, and none of them makes the save fail.
  EXPECT_EQ(left,
            (std::set<std::string>{"window-state.json", "window-state.json.tmp-young", "window-state.json.tmp-held",
                                   "other.json.tmp-1", "window-state.json.tmp-" + std::to_string(::getpid())}));
  EXPECT_EQ(file_text(), format_window_state({5, 6, 1000, 700, false}));
  std::ifstream in(victim);
  std::string victim_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(victim_text, "keep me");

  // Once its writer is gone, the held file goes at the next write as well.
  ASSERT_TRUE(save_main_window_state(t.app, MainWindowState{5, 6, 1000, 700, false}));
  // Closing the descriptor released the lock and the file is still two hours old, so nothing
  // protects it any more.
  EXPECT_FALSE(fs::exists(held));
}

// The saved size is compared with the minimum times the scale: at 1.5 that is 1350 x 960, so a
// width of 1000 is refused. A scale of 0.5 is raised to 1, which keeps the minimum at 900 x 640.
TEST_F(WindowStateTest, RestoreRulesWithScaleAndMonitors) {
  struct Case {
    const char* what;
    MainWindowState saved;
    double scale;
    std::vector<Monitor> monitors;
    // Both the expected return value and whether the window may be touched at all.
    bool applied;
  };
  // The work areas cover x from 0 to 1919 and from -1280 to -1. The left and top edges belong to
  // an area, the right and bottom ones do not: x -1280 is inside, x 1920 is outside. A corner at y
  // 1040 is refused although the screen itself reaches down to 1080.
  const std::vector<Monitor> two = {monitor(0, 0, 1920, 1040), monitor(-1280, 0, 1280, 984)};
  const Case cases[] = {
      {"fits at scale 1", {10, 10, 900, 640, false}, 1.0, two, true},
      {"899 wide at scale 1", {10, 10, 899, 700, false}, 1.0, two, false},
      {"639 high at scale 1", {10, 10, 1000, 639, false}, 1.0, two, false},
      {"1000 wide at scale 1.5", {10, 10, 1000, 960, false}, 1.5, two, false},
      {"1350 x 960 at scale 1.5", {10, 10, 1350, 960, false}, 1.5, two, true},
      {"scale below 1 counts as 1", {10, 10, 900, 640, false}, 0.5, two, true},
      {"corner at the work area's left edge", {-1280, 0, 1000, 700, false}, 1.0, two, true},
      {"corner at area.x + width", {1920, 0, 1000, 700, false}, 1.0, two, false},
      {"corner below the work area", {0, 1040, 1000, 700, false}, 1.0, two, false},
      {"monitor no longer attached", {3000, 10, 1000, 700, false}, 1.0, two, false},
      {"no monitors listed: corner not tested", {99999, 99999, 1000, 700, false}, 1.0, {}, true},
  };
  for (const auto& c : cases) {
    dispatch::testing::TestApp t;
    auto w = add_main(t);
    w->scale = c.scale;
    w->monitors = c.monitors;
    // The file is written directly because save_main_window_state would refuse the cases that are
    // 899 wide or 639 high.
    write_file(format_window_state(c.saved));
    EXPECT_EQ(restore_main_window_state(t.app), c.applied) << c.what;
    if (c.applied) {
      EXPECT_EQ(w->size, (Size{c.saved.width, c.saved.height})) << c.what;
      EXPECT_EQ(w->position, (Position{c.saved.x, c.saved.y})) << c.what;
    } else {
      // A refusal has to come before the first setter, or the window would be left half restored.
      EXPECT_TRUE(w->applied.empty()) << c.what;
    }
  }
}

// A saved size larger than the monitor (a damaged file, a monitor since replaced) is fitted into
// the work area that holds the corner, and the fitted size is what the next save writes.
TEST_F(WindowStateTest, RestoreFitsAnOversizedGeometryIntoItsMonitor) {
  struct Case {
    const char* what;
    MainWindowState saved;
    // The geometry expected on the window after fitting, in contrast to the saved one above.
    Size size;
    Position position;
  };
  const std::vector<Monitor> two = {monitor(0, 0, 1920, 1040), monitor(-1280, 0, 1280, 984)};
  // The saved corner picks the work area, the size is cut to it, and the corner moves back only as
  // far as needed. From x -1200 a width of 2000 becomes 1280, which fits only at x -1280. In the
  // third case 1500 + 1000 = 2500 passes 1920, so x becomes 1920 - 1000 = 920, while y stays at 20
  // because 20 + 700 is within 1040.
  const Case cases[] = {
      {"far larger than any monitor", {10, 10, 70000, 70000, false}, {1920, 1040}, {0, 0}},
      {"wider than the left monitor", {-1200, 100, 2000, 700, false}, {1280, 700}, {-1280, 100}},
      {"fits, but runs off the right edge", {1500, 20, 1000, 700, false}, {1000, 700}, {920, 20}},
      {"fits where it is", {-1280, 0, 1000, 700, false}, {1000, 700}, {-1280, 0}},
  };
  for (const auto& c : cases) {
    dispatch::testing::TestApp t;
    auto w = add_main(t);
    w->monitors = two;
    write_file(format_window_state(c.saved));
    EXPECT_TRUE(restore_main_window_state(t.app)) << c.what;
    EXPECT_EQ(w->size, c.size) << c.what;
    EXPECT_EQ(w->position, c.position) << c.what;
    // The file still holds the oversized values at this point; the save replaces them with what
    // the window now reports.
    ASSERT_EQ(dispatch::testing::call(t.app, "murtavine_save_main_window_state", json::object()).wait()->value, true);
    EXPECT_EQ(file_text(), format_window_state({c.position.x, c.position.y, c.size.width, c.size.height, false}))
        << c.what;
  }
}

TEST_F(WindowStateTest, RestoreAppliesSizeThenPositionThenMaximize) {
  dispatch::testing::TestApp t;
  auto w = add_main(t);
  // Neither failed query stops the restore. With no work area to compare against, x -10 is applied
  // as saved.
  w->scale = Failure{"unknown"};
  w->monitors = Failure{"unavailable"};
  write_file("[-10, 20, 1100, 760, true]");
  ASSERT_TRUE(restore_main_window_state(t.app));
  // Maximizing comes last, since setting a size or position on a maximized window may be ignored
  // or end that state.
  EXPECT_EQ(w->applied, (std::vector<std::string>{"size 1100x760", "position -10,20", "maximize"}));
}

TEST_F(WindowStateTest, RestoreFailsQuietlyWithoutWindowOrFile) {
  dispatch::testing::TestApp t;
  // The file is valid, so the first failure can come only from the missing window.
  write_file(format_window_state({0, 0, 1000, 700, false}));
  EXPECT_FALSE(restore_main_window_state(t.app));  // no "main"
  auto w = add_main(t);
  fs::remove(file());
  EXPECT_FALSE(restore_main_window_state(t.app));  // no file
  write_file("{\"x\": 0");
  EXPECT_FALSE(restore_main_window_state(t.app));  // malformed
  EXPECT_TRUE(w->applied.empty());
}

TEST_F(WindowStateTest, EventsFollowThePersistenceFlag) {
  dispatch::testing::TestApp t;
  auto w = add_main(t);
  auto slot = install_window_state_saver(t.app);
  ASSERT_TRUE(slot);
  // The saver fills the slot from the window when it is installed, before any event arrives.
  EXPECT_EQ(slot->state, (MainWindowState{100, 50, 1200, 800, false}));

  w->position = {30, 40};
  w->fire(shell::WindowMoved{{30, 40}});
  EXPECT_EQ(file_text(), format_window_state({30, 40, 1200, 800, false}));

  // A minimised window's tiny geometry replaces the slot but is not written, nor on close.
  w->size = {160, 28};
  w->fire(shell::WindowResized{{160, 28}});
  EXPECT_EQ(slot->state, (MainWindowState{30, 40, 160, 28, false}));
  w->fire(shell::WindowCloseRequested{});
  // Slot and window both say 160 x 28 here, so whichever the close takes is below the minimum and
  // the file keeps the last usable geometry.
  EXPECT_EQ(file_text(), format_window_state({30, 40, 1200, 800, false}));

  // Geometry unreadable: the slot becomes empty, and the close reads the window itself.
  w->position_fails = true;
  // The event carries a position, yet the slot ends up empty: the saver asks the window and does
  // not use the payload.
  w->fire(shell::WindowMoved{{0, 0}});
  EXPECT_FALSE(slot->state.has_value());
  w->position_fails = false;
  w->size = {1000, 700};
  w->fire(shell::WindowCloseRequested{});
  // The size was changed without a resize event, so 1000 x 700 in the file can only come from
  // reading the window at the close.
  EXPECT_EQ(file_text(), format_window_state({30, 40, 1000, 700, false}));

  // Persistence off: nothing changes on events, while the save command still writes.
  auto off = dispatch::testing::call(t.app, "murtavine_set_main_window_state_persistence", json{{"enabled", false}});
  ASSERT_TRUE(off.wait());
  // These values differ from the file, so a write in spite of the flag would show.
  w->position = {500, 500};
  w->size = {1300, 900};
  w->fire(shell::WindowMoved{{500, 500}});
  w->fire(shell::WindowResized{{1300, 900}});
  w->fire(shell::WindowCloseRequested{});
  EXPECT_EQ(file_text(), format_window_state({30, 40, 1000, 700, false}));
  // The slot is frozen too: it is still empty from the failed read, although the window can be
  // read again.
  EXPECT_FALSE(slot->state.has_value());
  auto save = dispatch::testing::call(t.app, "murtavine_save_main_window_state", json::object());
  ASSERT_TRUE(save.wait());
  EXPECT_EQ(save.wait()->value, nlohmann::ordered_json(true));
  // The flag holds back only the events. The command takes the geometry from the window, as the
  // slot has none.
  EXPECT_EQ(file_text(), format_window_state({500, 500, 1300, 900, false}));
  auto restore = dispatch::testing::call(t.app, "murtavine_restore_main_window_state", json::object());
  ASSERT_TRUE(restore.wait());
  // Restoring works with the flag off as well. The fake lists no monitors, so the corner at
  // 500,500 is not tested.
  EXPECT_EQ(restore.wait()->value, nlohmann::ordered_json(true));
}

TEST_F(WindowStateTest, SaveCommandWithoutMainAnswersFalse) {
  dispatch::testing::TestApp t;
  auto save = dispatch::testing::call(t.app, "murtavine_save_main_window_state", json::object());
  ASSERT_TRUE(save.wait());
  // A missing window is an ordinary answer of false and not a command error, so the caller has no
  // rejection to handle.
  EXPECT_TRUE(save.wait()->ok);
  EXPECT_EQ(save.wait()->value, nlohmann::ordered_json(false));
  // setup_app relies on this null result, because it installs the saver without first looking for
  // the window.
  EXPECT_EQ(install_window_state_saver(t.app), nullptr);
}

}  // namespace
}  // namespace murtavine::app::session
