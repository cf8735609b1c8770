// The shell's services as the bridge hands them calls: the permission check, the argument
// checks and what each kind of service answers, on a headless application with a fake window.
#include "murtavine/shell/shell_services.hpp"

#include <gtest/gtest.h>

#include <set>

#include "murtavine/shell/runtime.hpp"

namespace murtavine::shell {
namespace {

using nlohmann::ordered_json;

// A window at scale 2 that records its size and maximize requests.
class FakeWindow final : public WindowBackend {
 public:
  // Must match the window name in the fixture's grant and the default label of call().
  std::string label() const override { return "main"; }
  Result<Position> outer_position() const override { return Position{20, 40}; }
  Result<Size> inner_size() const override { return size; }
  // Adds a pretend frame, so 1600x1200 inside gives 1602x1260 outside and the two sizes cannot be
  // confused.
  Result<Size> outer_size() const override { return Size{size.width + 2, size.height + 60}; }
  Result<bool> is_maximized() const override { return maximized; }
  Result<bool> is_minimized() const override { return false; }
  Result<bool> is_visible() const override { return true; }
  Result<double> scale_factor() const override { return 2.0; }
  Result<std::vector<Monitor>> available_monitors() const override { return Failure{"no display"}; }
  Result<void> set_inner_size(Size s) override {
    size = s;
    return {};
  }
  Result<void> set_min_inner_size(Size s) override {
    minimum = s;
    return {};
  }
  Result<void> set_outer_position(Position) override { return {}; }
  Result<void> maximize() override {
    maximized = true;
    return {};
  }
  Result<void> unmaximize() override {
    maximized = false;
    return {};
  }
  Result<void> minimize() override { return {}; }
  Result<void> unminimize() override { return {}; }
  Result<void> show() override { return {}; }
  Result<void> hide() override { return {}; }
  Result<void> set_focus() override { return {}; }
  Result<void> center() override { return {}; }
  // Fails on purpose: a refused-call case expects this text to reach the caller unchanged.
  Result<void> start_dragging() override { return Failure{"no pointer to drag with"}; }
  Result<void> close() override { return {}; }
  bool is_focused() const override { return true; }
  std::string title() const override { return "Murtavine"; }
  void on_event(std::function<void(const WindowEvent&)>) override {}

  // Physical pixels; at scale 2 this is 800x600 logical.
  Size size{1600, 1200};
  Size minimum{};
  bool maximized = false;
};

struct Answer {
  bool ok = false;
  ordered_json value;
};

// Builds a fresh headless application, fake window and context for each test. Tests go through
// call() and then inspect app_ and window_ for the effects.
class ShellServices : public ::testing::Test {
 protected:
  ShellServices() {
    // Work posted to the main thread runs at once on the posting thread, so no event loop has to
    // be pumped.
    app_ = std::make_shared<HeadlessApp>(std::make_shared<ThreadRuntime>([](const std::function<void()>& fn) { fn(); }),
                                         Paths("com.murtavine.shell-services-test"));
    window_ = std::make_shared<FakeWindow>();
    app_->add_window(Window(window_));
    context_.package.version = SemVer::parse("1.7.1").value();
    context_.package.product_name = "Murtavine";
    context_.config.identifier = "com.murtavine.test";
    PermissionGrant grant;
    grant.windows = {"main"};
    // The grant lists shell:updater.check and shell:made.up so that those calls pass the
    // permission check and show the later errors. shell:process.exit is left out so that it is
    // refused by permission.
    grant.services = {"shell:app.version",          "shell:event.emit",
                      "shell:window.innerSize",     "shell:window.setSize",
                      "shell:window.setMinSize",    "shell:window.toggleMaximize",
                      "shell:window.startDragging", "shell:opener.openUrl",
                      "shell:updater.check",        "shell:made.up"};
    // Limits which addresses openUrl may open, on top of the service name being granted.
    grant.url_patterns = {"https://*"};
    context_.permissions.grants.push_back(grant);
  }

  Answer call(const std::string& name, ordered_json args = ordered_json::object(), const std::string& label = "main",
              const std::string& origin = std::string(kAppOrigin)) {
    Answer answer;
    int answers = 0;
    // The reply lambda captures locals by reference, so the answer has to arrive before this
    // function returns. The services tested here answer within the call.
    serve_shell_call(AppHandle(app_), context_, ShellCall{label, origin, name, std::move(args)},
                     Reply([&](bool ok, ordered_json v) {
                       ++answers;
                       answer = {ok, std::move(v)};
                     }));
    // Catches a service that answers twice as well as one that never does.
    EXPECT_EQ(answers, 1) << name;
    return answer;
  }

  std::shared_ptr<HeadlessApp> app_;
  std::shared_ptr<FakeWindow> window_;
  Context context_;
};

TEST_F(ShellServices, RefusedCallsAnswerWithTheirText) {
  struct Case {
    const char* name;
    ordered_json args;
    const char* label;
    std::string origin;
    std::string error;
  };
  // The first three cases vary one condition at a time: a service not granted, a foreign origin, a
  // window label outside the grant. The rest pass that check and fail later, on an argument, the
  // URL pattern, the window, a missing updater or an unknown name. The mailto address is well
  // formed as an argument but matches no granted pattern, so it gets the "not allowed" text.
  const Case cases[] = {
      {"shell:process.exit", {}, "main", std::string(kAppOrigin), "shell:process.exit not allowed"},
      {"shell:app.version", {}, "main", "https", "shell:app.version not allowed"},
      {"shell:app.version", {}, "print", std::string(kAppOrigin), "shell:app.version not allowed"},
      {"shell:opener.openUrl",
       {},
       "main",
       std::string(kAppOrigin),
       "invalid args `url` for command `shell:opener.openUrl`"},
      {"shell:opener.openUrl",
       {{"url", "mailto:a@b.example"}},
       "main",
       std::string(kAppOrigin),
       "shell:opener.openUrl not allowed"},
      {"shell:opener.openUrl",
       {{"url", "https://a.example"}, {"with", 3}},
       "main",
       std::string(kAppOrigin),
       "invalid args `with` for command `shell:opener.openUrl`"},
      {"shell:window.setSize",
       {{"width", 10}},
       "main",
       std::string(kAppOrigin),
       "invalid args: expected {width, height}"},
      {"shell:window.setSize",
       {{"width", -1}, {"height", 5}},
       "main",
       std::string(kAppOrigin),
       "invalid args: size out of range"},
      {"shell:event.emit", {{"event", "bad name!"}}, "main", std::string(kAppOrigin), "invalid event name"},
      {"shell:window.startDragging", {}, "main", std::string(kAppOrigin), "no pointer to drag with"},
      {"shell:updater.check", {}, "main", std::string(kAppOrigin), "the updater is not available in this build"},
      {"shell:made.up", {}, "main", std::string(kAppOrigin), "unknown shell service shell:made.up"},
  };
  for (const auto& c : cases) {
    const auto a = call(c.name, c.args, c.label, c.origin);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value, c.error) << c.name;
  }
  // A refusal must also have no effect: neither the mailto address nor the one with a bad "with"
  // was opened, and the refused exit set no status.
  EXPECT_TRUE(app_->opened_urls().empty());
  EXPECT_FALSE(app_->exit_status().has_value());
}

TEST_F(ShellServices, GrantedCallsReachTheAppAndTheWindow) {
  auto version = call("shell:app.version");
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(version.value, "1.7.1");

  // Sizes go out in physical pixels with the scale; setSize takes logical ones unless told.
  auto size = call("shell:window.innerSize");
  // Going through text turns the ordered value into a plain json object, so the comparison does
  // not depend on key order.
  EXPECT_EQ(nlohmann::json::parse(size.value.dump()),
            (nlohmann::json{{"width", 1600}, {"height", 1200}, {"scaleFactor", 2.0}}));
  EXPECT_TRUE(call("shell:window.setSize", {{"width", 500}, {"height", 400.4}}).ok);
  // Logical sizes are multiplied by the scale and rounded: 500 * 2 = 1000, and 400.4 * 2 = 800.8
  // becomes 801.
  EXPECT_EQ(window_->size, (Size{1000, 801}));
  EXPECT_TRUE(call("shell:window.setMinSize", {{"width", 300}, {"height", 200}, {"physical", true}}).ok);
  // With "physical" set the scale is not applied, so 300x200 arrives as given.
  EXPECT_EQ(window_->minimum, (Size{300, 200}));

  // Two toggles in a row cover both directions, since the result depends on the window's current
  // state.
  EXPECT_TRUE(call("shell:window.toggleMaximize").ok);
  EXPECT_TRUE(window_->maximized);
  EXPECT_TRUE(call("shell:window.toggleMaximize").ok);
  EXPECT_FALSE(window_->maximized);

  EXPECT_TRUE(call("shell:event.emit", {{"event", "sidebar:refresh"}, {"payload", {{"id", 7}}}}).ok);
  ASSERT_EQ(app_->emitted().size(), 1u);
  EXPECT_EQ(app_->emitted()[0].event, "sidebar:refresh");
  EXPECT_EQ(app_->emitted()[0].payload.dump(), R"({"id":7})");

  // A null "with" counts as not given, whereas the number 3 is refused in the test above. The
  // address fits the granted https pattern and is passed on with its query intact.
  auto opened = call("shell:opener.openUrl", {{"url", "https://docs.example/a?b=1"}, {"with", nullptr}});
  EXPECT_TRUE(opened.ok);
  // A service with nothing to return answers with JSON null.
  EXPECT_EQ(opened.value, nullptr);
  EXPECT_EQ(app_->opened_urls(), std::vector<std::string>{"https://docs.example/a?b=1"});
}

// Checks the whole service table, so a new entry is covered without a test of its own.
TEST(ShellServiceTable, NamesAreUniqueAndShellPrefixed) {
  std::set<std::string_view> names;
  for (const auto& s : shell_services()) {
    EXPECT_TRUE(s.name.starts_with(kShellServicePrefix)) << s.name;
    // insert gives false in second when the name is already in the set, which exposes a duplicate.
    EXPECT_TRUE(names.insert(s.name).second) << s.name << " twice";
    EXPECT_NE(s.serve, nullptr) << s.name;
  }
  EXPECT_TRUE(names.count("shell:updater.downloadAndInstall"));
}

}  // namespace
}  // namespace murtavine::shell
